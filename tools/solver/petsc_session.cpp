#include "tools/solver/petsc_session.hpp"

#include "platform/blas/blas_threads.hpp"
#include "tools/solver/petsc_module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tolv::solver {
namespace {

struct session_state {
  std::mutex mutex;
  bool tried = false;  // loading the module was tried
  const petsc_module::calls* calls = nullptr;
  std::string why;  // why it could not be loaded
  bool started_here = false;
  bool exit_handler = false;  // finalize_at_exit registered
  std::thread loader;         // a load in the background (petsc_preload)
  std::mutex loader_mutex;    // guards loader
  bool load_asked = false;
};

session_state& state()
{
  // Never destroyed: the exit handler still uses it.
  static session_state* s = new session_state;
  return *s;
}

std::string folder_of(const std::string& path)
{
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::vector<std::string> folders_beside_code(const void* code)
{
  std::vector<std::string> dirs;
  Dl_info info{};
  if (dladdr(code, &info) && info.dli_fname && *info.dli_fname) dirs.push_back(folder_of(info.dli_fname));
  char exe[PATH_MAX];
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (len > 0) {
    exe[len] = '\0';
    const std::string dir = folder_of(exe);
    if (dirs.empty() || dirs.front() != dir) dirs.push_back(dir);
  }
  return dirs;
}

namespace {

// The module sits beside the program (or the shared library holding this
// code); a build tree also knows where it made it.
std::vector<std::string> module_folders()
{
  std::vector<std::string> dirs = folders_beside_code(reinterpret_cast<const void*>(&module_folders));
#ifdef TESS_PETSC_MODULE_DIR
  dirs.push_back(TESS_PETSC_MODULE_DIR);
#endif
  return dirs;
}

// Called with the state's mutex held.
const petsc_module::calls* load_module(session_state& s)
{
  if (s.tried) return s.calls;
  s.tried = true;
  std::string tried;
  for (const std::string& dir : module_folders()) {
    const std::string path = dir + "/" + petsc_module::file_name;
    if (tried.find(path + ";") != std::string::npos) continue;
    tried += path + ";";
    if (access(path.c_str(), F_OK) != 0) continue;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = dlerror();
      s.why = std::string("cannot load ") + path + ": " + (e ? e : "unknown error");
      return nullptr;
    }
    // Libraries loaded with PETSc set malloc their own way before their first
    // call: the program's settings again.
    return_freed_memory();
    const auto table = reinterpret_cast<petsc_module::table_function>(dlsym(handle, petsc_module::table_symbol));
    const petsc_module::calls* calls = table ? table() : nullptr;
    if (!calls || calls->version != petsc_module::table_version) {
      s.why = path + " is not the module of this build";
      return nullptr;
    }
    s.calls = calls;
    return calls;
  }
  s.why = std::string(petsc_module::file_name) + " not found beside the program";
  return nullptr;
}

void join_loader(session_state& s)
{
  std::lock_guard<std::mutex> lock(s.loader_mutex);
  if (s.loader.joinable()) s.loader.join();
}

// Registered once PETSc's libraries are loaded, so that it runs before their
// own exit handlers.
void finalize_at_exit()
{
  session_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.calls && s.started_here) s.calls->finalize();
}

void register_exit_handler(session_state& s)
{
  if (s.exit_handler) return;
  s.exit_handler = true;
  std::atexit(finalize_at_exit);
}

// Called with the state's mutex held.
int start_locked(session_state& s)
{
  const petsc_module::calls* calls = load_module(s);
  if (!calls) {
    std::cerr << "-- [ ERROR ] PETSc cannot be used: " << s.why << "." << std::endl;
    return petsc_not_available;
  }
  use_one_blas_thread();  // PETSc's vector and dense kernels run in the BLAS
  const bool was_running = calls->running();
  if (const int code = calls->start()) return code;
  if (!was_running) {
    s.started_here = true;
    register_exit_handler(s);
  }
  return 0;
}

}  // namespace

int petsc_initialize()
{
  session_state& s = state();
  join_loader(s);
  std::lock_guard<std::mutex> lock(s.mutex);
  return start_locked(s);
}

petsc_preload::petsc_preload()
{
  session_state& s = state();
  std::lock_guard<std::mutex> lock(s.loader_mutex);
  if (s.load_asked) return;
  s.load_asked = true;
  try {
    s.loader = std::thread([&s] {
      std::lock_guard<std::mutex> state_lock(s.mutex);
      load_module(s);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the first use loads the module.
  }
}

petsc_preload::~petsc_preload() { join_loader(state()); }

const petsc_module::calls* petsc_module::loaded()
{
  session_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.calls;
}

bool petsc_is_running()
{
  session_state& s = state();
  join_loader(s);
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.calls && s.calls->running();
}

}  // namespace tolv::solver
