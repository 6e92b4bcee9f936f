/*
 * Looks up OpenBLAS's thread-control functions in the running process at run time, so the program
 * runs under any BLAS, and every helper checks that all three were found before calling one. The
 * lookup is made once and shared by all helpers. start_with_run_settings fixes the environment,
 * runs the program again when it changed anything, then sets malloc's limits through
 * return_freed_memory. The other helpers act only on the pthreads or the OpenMP build, as
 * get_parallel reports it.
 */
#include "tools/solver/blas_threads.hpp"

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tolv::solver {
namespace {

// OpenBLAS, when it is the BLAS the process was loaded with, offers these;
// the reference BLAS and the others do not.
using blas_int_query = int (*)();
using blas_set_threads = void (*)(int);

struct openblas_api {
  blas_int_query get_parallel = nullptr;  // 0 sequential, 1 pthreads, 2 OpenMP
  blas_int_query get_num_threads = nullptr;
  blas_set_threads set_num_threads = nullptr;

  openblas_api()
  {
    get_parallel = reinterpret_cast<blas_int_query>(dlsym(RTLD_DEFAULT, "openblas_get_parallel"));
    get_num_threads = reinterpret_cast<blas_int_query>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    set_num_threads = reinterpret_cast<blas_set_threads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
  }

  bool usable() const { return get_parallel && get_num_threads && set_num_threads; }
};

const openblas_api& openblas()
{
  // A function-local static: the three lookups run once, on the first call, and that first call is
  // safe from any thread.
  static const openblas_api api;
  return api;
}

}  // namespace

std::string with_huge_pages(const char* tunables)
{
  const std::string setting = "glibc.malloc.hugetlb";
  if (tunables == nullptr || *tunables == '\0') return setting + "=1";
  const std::string now = tunables;
  // Tunables are name=value pairs joined by ':'.
  for (size_t at = 0; at <= now.size();) {
    // Each pass takes one ':'-separated pair; past the last one, at becomes size + 1 and the loop
    // ends.
    const size_t end = std::min(now.find(':', at), now.size());
    // For "a=1:glibc.malloc.hugetlb=0", the second pair matches and "" comes back; for "a=1" the
    // loop finds nothing and "a=1:glibc.malloc.hugetlb=1" is returned.
    if (now.compare(at, setting.size() + 1, setting + "=") == 0 && at + setting.size() < end) return "";
    at = end + 1;
  }
  return now + ":" + setting + "=1";
}

void start_with_run_settings(char* argv[])
{
  bool changed = false;
  const openblas_api& api = openblas();
  if (api.usable() && api.get_parallel() == 1) {
    const char* set = std::getenv("OPENBLAS_NUM_THREADS");
    // Leaving a value of "1" as it is means the second start changes nothing, so execv runs at
    // most once.
    if ((set == nullptr || std::strcmp(set, "1") != 0) && setenv("OPENBLAS_NUM_THREADS", "1", 1) == 0) changed = true;
  }
  const std::string tunables = with_huge_pages(std::getenv("GLIBC_TUNABLES"));
  if (!tunables.empty() && setenv("GLIBC_TUNABLES", tunables.c_str(), 1) == 0) changed = true;
  if (changed) execv("/proc/self/exe", argv);  // returns only when it fails: run on as loaded
  return_freed_memory();
}

void return_freed_memory()
{
  mallopt(M_MMAP_MAX, 65536);
  mallopt(M_MMAP_THRESHOLD, large_block_bytes);
  mallopt(M_TRIM_THRESHOLD, 2 * large_block_bytes);
}

void use_one_blas_thread()
{
  static std::once_flag once;
  // call_once makes concurrent first calls set the count a single time.
  std::call_once(once, [] {
    const openblas_api& api = openblas();
    if (api.usable() && api.get_parallel() == 1) api.set_num_threads(1);
  });
}

bool blas_threads_in_openmp()
{
  const openblas_api& api = openblas();
  return api.usable() && api.get_parallel() == 2;
}

int openmp_blas_threads() { return blas_threads_in_openmp() ? openblas().get_num_threads() : 0; }

void set_openmp_blas_threads(int n)
{
  if (blas_threads_in_openmp() && n > 0) openblas().set_num_threads(n);
}

}  // namespace tolv::solver
