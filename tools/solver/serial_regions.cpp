#include "tools/solver/serial_regions.hpp"

#include <dlfcn.h>
#include <omp.h>

#include <atomic>
#include <cstdlib>

namespace tolv::solver {

namespace {

thread_local int serial_depth = 0;

using parallel_entry = void (*)(void (*)(void*), void*, unsigned, unsigned);

parallel_entry next_entry() { return reinterpret_cast<parallel_entry>(dlsym(RTLD_NEXT, "GOMP_parallel")); }

// Looked up as the program starts: the lookup takes the dynamic loader's lock,
// which a library loading on another thread holds for as long as it loads
// (petsc_preload), and a first region would wait for all of it.
const parallel_entry entry_at_start = next_entry();

// The runtime's own entry (the next definition after this program's).
parallel_entry runtime_parallel()
{
  static std::atomic<parallel_entry> entry{nullptr};
  parallel_entry e = entry.load(std::memory_order_acquire);
  if (!e) {
    // A region opened before the start's lookup (by another initialiser)
    // looks the entry up itself.
    e = entry_at_start ? entry_at_start : next_entry();
    if (!e) std::abort();  // no OpenMP runtime: nothing could have called this
    entry.store(e, std::memory_order_release);
  }
  return e;
}

}  // namespace

serial_regions::serial_regions() { ++serial_depth; }
serial_regions::~serial_regions() { --serial_depth; }
bool serial_regions::active() { return serial_depth > 0; }

}  // namespace tolv::solver

// The entry through which code built with GCC starts every parallel region
// (this program's and its libraries'): this definition takes the place of the
// runtime's for the whole process and hands it every region that is not run
// as a plain call.
extern "C" void GOMP_parallel(void (*fn)(void*), void* data, unsigned num_threads, unsigned flags)
{
  if (tolv::solver::serial_regions::active() && omp_get_level() == 0 &&
      (num_threads == 1 || omp_get_max_active_levels() == 0)) {
    fn(data);
    return;
  }
  tolv::solver::runtime_parallel()(fn, data, num_threads, flags);
}
