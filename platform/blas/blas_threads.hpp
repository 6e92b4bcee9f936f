#pragma once
// The thread count of the process's BLAS, and the settings a program starts with.
#include <cstddef>
#include <string>

namespace tolv::solver {

// OpenBLAS runs its kernels on a thread count of its own (every core unless
// OPENBLAS_NUM_THREADS or OMP_NUM_THREADS says otherwise), and its threaded
// dot products and factorisations add up in an order that depends on that
// count. This sets the pthreads build to one thread for the rest of the
// process, so results do not depend on the machine or its thread settings
// (one thread is also the fastest inside CHOLMOD, whose supernodes are
// small). The pool of threads that build started as it loaded is ended:
// its threads would spin for a while and then wait for work that never
// comes (a small run spent more CPU on them than on its solves). The OpenMP
// build (whose count is the calling thread's OpenMP count) and other BLAS
// builds are left alone. Cheap after the first call; call the first time
// while no BLAS call runs.
void use_one_blas_thread();

// For a program's main, first thing: the settings a run takes.
// - Under OpenBLAS's pthreads build, one thread (use_one_blas_thread). That
//   build starts its pool of threads when the library loads, before main,
//   unless OPENBLAS_NUM_THREADS (or OMP_NUM_THREADS) says one thread; the
//   pool then only waits. Each of its threads takes a buffer of about 128 MB,
//   so under a memory limit (ulimit -d or -v) those threads may retry the
//   allocation for ever and the process would hang when it exits: there, and
//   only there, the program is executed again with the same arguments and
//   OPENBLAS_NUM_THREADS=1 (and glibc.malloc.hugetlb=1 added to
//   GLIBC_TUNABLES, see with_huge_pages), and makes no pool.
// - return_freed_memory below.
// Returns whether the program should ask for huge pages itself
// (advise_huge_pages): true unless GLIBC_TUNABLES names glibc.malloc.hugetlb,
// which then decides.
bool start_with_run_settings(char* argv[]);

// For an executable's .preinit_array, which runs before the initialisers of
// the shared libraries it loads: under a data or address-space limit (ulimit
// -d or -v), the program is executed again at once with
// OPENBLAS_NUM_THREADS=1 (and glibc.malloc.hugetlb=1, as
// start_with_run_settings does), unless it says 1 already. OpenBLAS's
// pthreads build starts its pool in its initialiser, and there a thread that
// cannot get its stack ends the process before main ("blas_thread_init:
// pthread_create failed"); the programs hold the library to one thread
// anyway (use_one_blas_thread).
void blas_threads_before_libraries_load(int argc, char** argv, char** envp);

// For a program's main, around all of its work: returns body(argc, argv).
// Under a stack limit below stack_room_bytes (ulimit -s), where the BLAS's
// kernels and deep searches would end the run by a segmentation fault, body
// runs on a thread with a stack of stack_room_bytes of its own, and the
// threads made after it (OpenMP's, unless OMP_STACKSIZE sets theirs) get the
// same; where that thread cannot be made, one line names the limit and the
// status is 1. Under a limit of stack_room_bytes or more, or none, body runs
// on the calling thread.
constexpr std::size_t stack_room_bytes = 8 << 20;
int run_with_stack_room(int (*body)(int, char**), int argc, char** argv);

// For a program, before its first parallel region: where OMP_STACKSIZE sets
// the stack of OpenMP's threads and the run may use more than one, whether a
// thread with a stack of that size can be made. The runtime would otherwise
// end the run at its first parallel region with a line of its own that names
// neither the variable nor the size. False after one line naming both; true
// when the variable is unset, not a size (the runtime names that) or fits.
bool openmp_stack_size_fits();

// For a program's main, before its first parallel region: under a data or
// address-space limit, the OpenMP thread count lowered (never below one) so
// that what the threads beyond the first map (pelmora::thread_reserved_bytes)
// takes at most half of what is left of the limit; libgomp would otherwise end the run at its first parallel
// region ("Thread creation failed"). Outputs do not depend on the count.
// Returns the count.
int fit_threads_to_limits();

// Meshes of fewer triangles than this are worked on by one OpenMP thread.
// Their parallel regions hold microseconds of work each, and a team costs
// more than it gives: its threads wait between regions by spinning (the
// runtime's default, a few milliseconds after each region), so a second
// thread burnt most of a core and both took turns with it on a busy machine.
// Measured on a loaded 8-core machine, two threads against one, whole runs
// of the pipeline: bumpy at 2 mean edges 1.82 -> 1.22 s wall (1.46 -> 0.88 s
// of CPU), handle at 1 mean edge 3.8 -> 2.7 s, eight at 1 mean edge 3.1 ->
// 2.6 s; turbine at 2 mean edges (18 000 faces, refined to more than this)
// 18.0 -> 17.0 s.
constexpr std::size_t small_work_faces = 20000;

// For a program about to work on a mesh of `faces` triangles: its OpenMP
// regions run on one thread below small_work_faces, else on the count the
// process had at its first call (after fit_threads_to_limits). Outputs do
// not depend on the count. Returns the count now in force. Call from the
// main thread, outside parallel regions.
int fit_threads_to_work(std::size_t faces);

// fit_threads_to_work for one stage: the count `faces` triangles call for
// while the object lives, the count in force before it once it ends. For a
// stage whose work is not the size the run's count was fitted to (a region
// refined far beyond the mesh, the quads' moves). Same call rules.
class work_threads {
 public:
  explicit work_threads(std::size_t faces);
  ~work_threads();
  work_threads(const work_threads&) = delete;
  work_threads& operator=(const work_threads&) = delete;

 private:
  int before_;
};

// Transparent huge pages for the memory of the programs' malloc. The sparse
// factorisations and solves walk gigabytes of factor in no cache-friendly
// order; with 2 MB pages they spend far less time on address translation.
// Where the kernel gives huge pages only to memory advised for them
// (/sys/kernel/mm/transparent_hugepage/enabled at "madvise"), the programs'
// malloc (platform/memory/freed_blocks.hpp) asks for them for its large blocks,
// and, once advise_huge_pages has been called, for the C library's blocks too
// (advise_c_library_block): the heap's pages as it grows, and every block of
// a huge page and more, before the caller writes to it. Returns whether it
// started (not under a sanitizer's allocator, nor where the kernel gives
// huge pages to all memory or none). Call before the threads start.
bool advise_huge_pages();
// The huge-page size while advising, else 0.
size_t advised_huge_page_bytes();
// For the programs' malloc, after the C library's allocator has handed out
// block p of n bytes, or freed one (p the freed block, n 0).
void advise_c_library_block(void* p, size_t n);

// A library loaded with PETSc (SuperLU_dist) sets malloc, before main, to
// take every block from the heap and never give the heap's free top back:
// the process then holds the high-water mark of all its stages at once (the
// eigenvector start's factor, freed, stayed resident through the extraction).
// This hands blocks of large_block_bytes and more to their own mappings,
// returned when freed, and the heap's free top back above twice that. Large
// blocks (factors, Jacobians, normal matrices) are few; smaller ones stay on
// the heap. The programs keep the pages of freed large blocks for the next
// ones instead (platform/memory/freed_blocks.hpp). All threads allocate from
// the one heap.
constexpr int large_block_bytes = 32 << 20;
void return_freed_memory();

// Hands the pages of freed large blocks that the programs' malloc keeps for
// the next ones back to the kernel (nothing where no such malloc is linked):
// for a stage that frees a large block it will make again only after other
// work has grown the heap, so that the kept pages are not resident beside
// that work. The programs' malloc names what this calls.
void give_back_idle_large_blocks();
void set_idle_large_blocks_release(void (*release)());

// While one lives, the programs' malloc hands out large blocks with their
// fresh pages not yet faulted in: for a block written through in pieces
// while other memory is handed back as it goes, so that the two are not
// resident in full at once.
class fresh_pages_untouched {
 public:
  fresh_pages_untouched();
  ~fresh_pages_untouched();
  fresh_pages_untouched(const fresh_pages_untouched&) = delete;
  fresh_pages_untouched& operator=(const fresh_pages_untouched&) = delete;
};
bool fresh_pages_left_untouched();

// The value GLIBC_TUNABLES (null when unset) should have for malloc to ask
// for huge pages (glibc.malloc.hugetlb=1), or "" when it names
// glibc.malloc.hugetlb already, whatever its value.
std::string with_huge_pages(const char* tunables);

// Whether the process's BLAS is OpenBLAS's OpenMP build.
bool blas_threads_in_openmp();

// For the OpenMP build only: the BLAS's thread count, and setting it (which
// also sets the calling thread's OpenMP count). No-ops under other builds.
int openmp_blas_threads();
void set_openmp_blas_threads(int n);

}  // namespace tolv::solver
