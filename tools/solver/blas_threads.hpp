#pragma once
// The thread count of the process's BLAS, and the settings a program starts with.
#include <string>

namespace tolv::solver {

// OpenBLAS runs its kernels on a thread count of its own (every core unless
// OPENBLAS_NUM_THREADS or OMP_NUM_THREADS says otherwise), and its threaded
// dot products and factorisations add up in an order that depends on that
// count. This sets the pthreads build to one thread for the rest of the
// process, so results do not depend on the machine or its thread settings
// (one thread is also the fastest inside CHOLMOD, whose supernodes are
// small). The OpenMP build (whose count is the calling thread's OpenMP
// count) and other BLAS builds are left alone. Cheap after the first call;
// safe from any thread.
void use_one_blas_thread();

// For a program's main, first thing: sets what the process must be loaded
// with and, when anything changed, executes the program again with the same
// arguments (once: the second start finds both set).
// - Under OpenBLAS's pthreads build, OPENBLAS_NUM_THREADS=1 unless it is 1
//   already. That build starts its thread pool when the library loads, before
//   main, every thread taking a buffer of about 128 MB; under a tight data
//   limit (ulimit -d) those threads retry the allocation for ever and the
//   process hangs when it exits. Started with the variable at 1, the library
//   makes no pool.
// - glibc.malloc.hugetlb=1 in GLIBC_TUNABLES (with_huge_pages): malloc asks
//   the kernel for transparent huge pages for its large blocks. The sparse
//   factorisations and solves walk gigabytes of factor in no cache-friendly
//   order; with 2 MB pages they spend far less time on address translation.
// - return_freed_memory below.
// Returns (and the run goes on) when nothing is to change or the new start
// fails.
void start_with_run_settings(char* argv[]);

// A library loaded with PETSc (SuperLU_dist) sets malloc, before main, to
// take every block from the heap and never give the heap's free top back:
// the process then holds the high-water mark of all its stages at once (the
// eigenvector start's factor, freed, stayed resident through the extraction).
// This hands blocks of large_block_bytes and more to their own mappings,
// returned when freed, and the heap's free top back above twice that. Large
// blocks (factors, Jacobians, normal matrices) are few; smaller ones stay on
// the heap. The programs keep the pages of freed large blocks for the next
// ones instead (tools/solver/freed_blocks.hpp).
constexpr int large_block_bytes = 32 << 20;
void return_freed_memory();

// The value GLIBC_TUNABLES (null when unset) should have for
// start_with_run_settings, or "" when it is right as it is: one that names
// glibc.malloc.hugetlb already is kept, whatever its value.
std::string with_huge_pages(const char* tunables);

// Whether the process's BLAS is OpenBLAS's OpenMP build.
bool blas_threads_in_openmp();

// For the OpenMP build only: the BLAS's thread count, and setting it (which
// also sets the calling thread's OpenMP count). No-ops under other builds.
int openmp_blas_threads();
void set_openmp_blas_threads(int n);

}  // namespace tolv::solver
