// Entry point of tessaline-tools: the analysis and helper programs that no
// prog of tessaline selects, dispatched the same way.
#include "shell/dispatch.hpp"
#include "platform/blas/blas_threads.hpp"
#include "platform/memory/freed_blocks.hpp"

#include <omp.h>

// Runs before the shared libraries' initialisers: under a memory limit,
// OpenBLAS must not start its pool of threads as it loads.
__attribute__((section(".preinit_array"), used)) static void (*const before_libraries_load)(int, char**, char**) =
    tolv::solver::blas_threads_before_libraries_load;

namespace {

int run(int argc, char* argv[])
{
  // One BLAS thread (results independent of the machine's core count); huge
  // pages for the large blocks, faulted in on the run's threads.
  if (tolv::solver::start_with_run_settings(argv)) tolv::solver::advise_huge_pages();
  tolv::solver::fault_in_fresh_pages_on(tolv::solver::fit_threads_to_limits());
  return tolv::shell::dispatch(argc, argv, tolv::shell::tool_programs(), {},
                               "docs/tools.md, the row and section named after each");
}

}  // namespace

// The run on a stack of a sound size whatever the stack limit.
int main(int argc, char* argv[]) { return tolv::solver::run_with_stack_room(run, argc, argv); }
