#include "tools/velk/varnel_loader.hpp"

#include "tools/solver/petsc_session.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

namespace velk {

namespace {

const char* const plugin_file = "libvarnel.so";

struct loader_state {
  std::mutex mutex;
  bool tried = false;
  bool loaded = false;
  std::string why;
  varnel_plugin plugin;
};

loader_state& state()
{
  // Never destroyed: the plug-in and its PETsc object stay until the process
  // ends.
  static loader_state* s = new loader_state;
  return *s;
}

bool try_load(const std::string& path, varnel_plugin& plugin, std::string& why)
{
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = dlerror();
    why = std::string("cannot load ") + path + ": " + (e ? e : "unknown error");
    return false;
  }
  auto create_petsc = reinterpret_cast<create_PETsc_function>(dlsym(handle, "create_PETsc"));
  auto create_cg = reinterpret_cast<create_PETsc_CG_function>(dlsym(handle, "create_PETsc_CG"));
  if (!create_petsc || !create_cg) {
    why = path + " lacks create_PETsc or create_PETsc_CG";
    dlclose(handle);
    return false;
  }
  // PETSc is started by the program's own session helper, as for every other
  // PETSc user of the process, so that it is set up the same way and
  // finalised once at exit; the plug-in's PETsc object then finds it running.
  if (tolv::solver::petsc_initialize() != 0) {
    why = "PETSc cannot be started";
    return false;
  }
  PETsc* session = create_petsc();
  if (!session) {
    why = "the plug-in's create_PETsc failed";
    return false;
  }
  (void)session;  // deliberately kept for the life of the process
  plugin.path = path;
  plugin.create_cg = create_cg;
  return true;
}

}  // namespace

std::vector<std::string> varnel_search_dirs()
{
  return tolv::solver::folders_beside_code(reinterpret_cast<const void*>(&varnel_search_dirs));
}

const varnel_plugin* load_varnel(std::string& why)
{
  loader_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.tried) {
    s.tried = true;
    std::string missing;
    for (const std::string& dir : varnel_search_dirs()) {
      const std::string path = dir + "/" + plugin_file;
      if (access(path.c_str(), F_OK) != 0) {
        missing += (missing.empty() ? "" : " or ") + dir;
        continue;
      }
      if ((s.loaded = try_load(path, s.plugin, s.why))) break;
    }
    if (s.loaded)
      s.why.clear();
    else if (s.why.empty())
      s.why = std::string(plugin_file) + " not found in " + missing;
  }
  why = s.why;
  return s.loaded ? &s.plugin : nullptr;
}

}  // namespace velk
