#pragma once
// The thread count of the process's BLAS.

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

// For a program's main, first thing: under OpenBLAS's pthreads build, unless
// OPENBLAS_NUM_THREADS is 1 already, sets it to 1 and executes the program
// again with the same arguments. That build starts its thread pool when the
// library loads, before main, every thread taking a buffer of about 128 MB;
// under a tight data limit (ulimit -d) those threads retry the allocation
// for ever and the process hangs when it exits. Started with the variable at
// 1, the library makes no pool. Returns (and the run goes on) under other
// BLAS builds or when the new start fails.
void start_with_one_blas_thread(char* argv[]);

// Whether the process's BLAS is OpenBLAS's OpenMP build.
bool blas_threads_in_openmp();

// For the OpenMP build only: the BLAS's thread count, and setting it (which
// also sets the calling thread's OpenMP count). No-ops under other builds.
int openmp_blas_threads();
void set_openmp_blas_threads(int n);

}  // namespace tolv::solver
