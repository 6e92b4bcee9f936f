#include "platform/blas/blas_threads.hpp"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <omp.h>

#include "platform/pelmora/memory.hpp"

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
  blas_int_query end_pool = nullptr;  // ends the pthreads build's pool of threads

  openblas_api()
  {
    end_pool = reinterpret_cast<blas_int_query>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"));
    get_parallel = reinterpret_cast<blas_int_query>(dlsym(RTLD_DEFAULT, "openblas_get_parallel"));
    get_num_threads = reinterpret_cast<blas_int_query>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    set_num_threads = reinterpret_cast<blas_set_threads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
  }

  bool usable() const { return get_parallel && get_num_threads && set_num_threads; }
};

const openblas_api& openblas()
{
  static const openblas_api api;
  return api;
}

// Huge-page size while advising, 0 while off; set once, before the threads
// start, and only read afterwards.
size_t advise_from = 0;
// The main heap (below the program break, which moves by whole pages) is
// advised from heap_floor, its top when advising started, up to
// heap_advised: the whole of it once the block that grew it is allocated,
// before the caller writes to it.
std::atomic<uintptr_t> heap_advised{0};
uintptr_t heap_floor = 0;

// What the heap grows by beyond each request that makes it grow.
constexpr int heap_growth_bytes = 8 << 20;

// The kernel's huge-page size when it gives huge pages on advice only, else 0.
size_t huge_page_bytes_on_advice()
{
  char mode[128] = {};
  if (std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
    const size_t n = std::fread(mode, 1, sizeof mode - 1, f);
    mode[n] = '\0';
    std::fclose(f);
  }
  if (std::strstr(mode, "[madvise]") == nullptr) return 0;
  unsigned long long bytes = 0;
  if (std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r")) {
    if (std::fscanf(f, "%llu", &bytes) != 1) bytes = 0;
    std::fclose(f);
  }
  // A power of two of at least a page, or nothing.
  if (bytes < 4096 || (bytes & (bytes - 1)) != 0) return 0;
  return static_cast<size_t>(bytes);
}

void advise(uintptr_t begin, uintptr_t end)
{
  const int saved = errno;  // a refusal changes nothing the caller sees
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  errno = saved;
}

// The main heap grows (and shrinks) at its top: the pages it has gained since
// the last call are advised, and when it has shrunk, those it gains again
// will be. Small blocks live there side by side.
void advise_heap()
{
  const uintptr_t top = std::max(reinterpret_cast<uintptr_t>(sbrk(0)), heap_floor);
  uintptr_t done = heap_advised.load(std::memory_order_relaxed);
  while (top != done) {
    if (top < done) {  // given back: what grows again is advised anew
      if (heap_advised.compare_exchange_weak(done, top, std::memory_order_relaxed)) return;
    } else if (heap_advised.compare_exchange_weak(done, top, std::memory_order_relaxed)) {
      advise(done, top);
      return;
    }
  }
}

bool under_memory_limit()
{
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit r;
    if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

}  // namespace

std::string with_huge_pages(const char* tunables)
{
  const std::string setting = "glibc.malloc.hugetlb";
  if (tunables == nullptr || *tunables == '\0') return setting + "=1";
  const std::string now = tunables;
  // Tunables are name=value pairs joined by ':'.
  for (size_t at = 0; at <= now.size();) {
    const size_t end = std::min(now.find(':', at), now.size());
    if (now.compare(at, setting.size() + 1, setting + "=") == 0 && at + setting.size() < end) return "";
    at = end + 1;
  }
  return now + ":" + setting + "=1";
}

bool start_with_run_settings(char* argv[])
{
  const openblas_api& api = openblas();
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  // The pthreads build made its pool at load unless told one thread: under a
  // memory limit its threads may be stuck taking their buffers, so the
  // program starts again without it.
  if (api.usable() && api.get_parallel() == 1 && api.get_num_threads() > 1 && under_memory_limit()) {
    const std::string with_pages = with_huge_pages(tunables);
    if (setenv("OPENBLAS_NUM_THREADS", "1", 1) == 0 &&
        (with_pages.empty() || setenv("GLIBC_TUNABLES", with_pages.c_str(), 1) == 0))
      execv("/proc/self/exe", argv);  // returns only when it fails: run on as loaded
  }
  return_freed_memory();
  use_one_blas_thread();
  return !with_huge_pages(tunables).empty();
}

void blas_threads_before_libraries_load(int, char** argv, char** envp)
{
  // Before the C library's initialiser the environment is only envp (getenv
  // and setenv do not see it yet), and that initialiser sets it back to
  // envp: the program starts again with the variable in a new environment.
  if (!under_memory_limit() || envp == nullptr) return;
  const std::string threads = "OPENBLAS_NUM_THREADS=", tunables = "GLIBC_TUNABLES=";
  const char* tunables_now = nullptr;
  for (char** e = envp; *e != nullptr; ++e) {
    if (threads.compare(0, std::string::npos, *e, threads.size()) == 0 && std::strcmp(*e + threads.size(), "1") == 0)
      return;
    if (tunables.compare(0, std::string::npos, *e, tunables.size()) == 0) tunables_now = *e + tunables.size();
  }
  const std::string with_pages = with_huge_pages(tunables_now);
  static std::vector<std::string> added;
  added = {threads + "1"};
  if (!with_pages.empty()) added.push_back(tunables + with_pages);
  std::vector<char*> env;
  for (char** e = envp; *e != nullptr; ++e)
    if (threads.compare(0, std::string::npos, *e, threads.size()) != 0 &&
        (with_pages.empty() || tunables.compare(0, std::string::npos, *e, tunables.size()) != 0))
      env.push_back(*e);
  for (std::string& a : added) env.push_back(&a[0]);
  env.push_back(nullptr);
  execve("/proc/self/exe", argv, env.data());  // returns only when it fails: run on as loaded
}

namespace {

// Runs fn(arg) on a new thread with a stack of `bytes` and waits for it: 0,
// or the error that kept the thread from being made.
int run_on_stack_of(std::size_t bytes, void* (*fn)(void*), void* arg)
{
  pthread_attr_t attr;
  int failed = pthread_attr_init(&attr);
  if (failed != 0) return failed;
  pthread_t thread{};
  failed = pthread_attr_setstacksize(&attr, bytes);
  if (failed == 0) failed = pthread_create(&thread, &attr, fn, arg);
  pthread_attr_destroy(&attr);
  if (failed == 0) pthread_join(thread, nullptr);
  return failed;
}

}  // namespace

int run_with_stack_room(int (*body)(int, char**), int argc, char** argv)
{
  struct rlimit stack {};
  if (getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur >= stack_room_bytes)
    return body(argc, argv);
  // The threads the process makes from now on take their stack size from
  // this default, which the C library took from the limit.
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_setstacksize(&attr, stack_room_bytes);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
  }
  struct call {
    int (*body)(int, char**);
    int argc;
    char** argv;
    int status;
  } work{body, argc, argv, 1};
  const auto run = [](void* p) -> void* {
    call& c = *static_cast<call*>(p);
    c.status = c.body(c.argc, c.argv);
    return nullptr;
  };
  if (const int failed = run_on_stack_of(stack_room_bytes, run, &work)) {
    std::fprintf(stderr,
                 "# [ ERROR ] the stack limit (ulimit -s) is %llu KiB, below the %zu KiB a run needs, and no thread "
                 "with a stack of its own can be made (%s); raise the limit (ulimit -s %zu).\n",
                 static_cast<unsigned long long>(stack.rlim_cur >> 10), stack_room_bytes >> 10, std::strerror(failed),
                 stack_room_bytes >> 10);
    return 1;
  }
  return work.status;
}

bool openmp_stack_size_fits()
{
  const char* given = std::getenv("OMP_STACKSIZE");
  if (given == nullptr || omp_get_max_threads() <= 1) return true;
  // A size as OpenMP reads it: a whole number, then B, K, M or G (K when
  // none), blanks around either.
  const char* p = given;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return true;
  errno = 0;
  char* end = nullptr;
  const unsigned long long number = std::strtoull(p, &end, 10);
  if (errno != 0) return true;
  while (std::isspace(static_cast<unsigned char>(*end))) ++end;
  int shift = 10;
  if (*end != '\0') {
    const char unit = static_cast<char>(std::tolower(static_cast<unsigned char>(*end)));
    shift = unit == 'b' ? 0 : unit == 'k' ? 10 : unit == 'm' ? 20 : unit == 'g' ? 30 : -1;
    if (shift < 0) return true;
    ++end;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0') return true;
  }
  if (number > (std::numeric_limits<std::size_t>::max() >> shift)) return true;
  // A size the C library refuses outright (below its least stack) the
  // runtime deals with itself.
  const std::size_t bytes = static_cast<std::size_t>(number) << shift;
  if (bytes < static_cast<std::size_t>(PTHREAD_STACK_MIN)) return true;
  const auto nothing = [](void*) -> void* { return nullptr; };
  const int failed = run_on_stack_of(bytes, nothing, nullptr);
  if (failed == 0) return true;
  std::fprintf(stderr,
               "# [ ERROR ] OMP_STACKSIZE=%s: no thread with a stack of that size can be made (%s); give a smaller "
               "size (OMP_STACKSIZE=64M is ample) or unset it.\n",
               given, std::strerror(failed));
  return false;
}

int fit_threads_to_limits()
{
  const int threads = omp_get_max_threads();
  const double left = pelmora::process_memory_left_bytes();
  if (left < 0 || threads <= 1) return threads;
  struct rlimit as {};
  const bool address_space = getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY;
  const double each = pelmora::thread_reserved_bytes(address_space);
  const int fit = 1 + static_cast<int>(std::min<double>(threads - 1, left / 2 / each));
  if (fit < threads) omp_set_num_threads(fit);
  return fit;
}

int fit_threads_to_work(std::size_t faces)
{
  static const int run_threads = std::max(1, omp_get_max_threads());
  const int threads = faces < small_work_faces ? 1 : run_threads;
  omp_set_num_threads(threads);
  return threads;
}

work_threads::work_threads(std::size_t faces) : before_(omp_get_max_threads()) { fit_threads_to_work(faces); }

work_threads::~work_threads() { omp_set_num_threads(before_); }

bool advise_huge_pages()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;  // the sanitizer's allocator, not the programs'
#else
  const size_t page = huge_page_bytes_on_advice();
  if (page) heap_advised = heap_floor = reinterpret_cast<uintptr_t>(sbrk(0));
  advise_from = page;
  return page != 0;
#endif
}

size_t advised_huge_page_bytes() { return advise_from; }

void advise_c_library_block(void* p, size_t n)
{
  const size_t page = advise_from;
  if (page == 0 || p == nullptr) return;
  advise_heap();
  if (n < page) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (begin < end) advise(begin, end);
}

namespace {

void (*idle_large_blocks_release)() = nullptr;

}  // namespace

void give_back_idle_large_blocks()
{
  if (idle_large_blocks_release) idle_large_blocks_release();
}

void set_idle_large_blocks_release(void (*release)()) { idle_large_blocks_release = release; }

namespace {

std::atomic<int> untouched_guards{0};

}  // namespace

fresh_pages_untouched::fresh_pages_untouched() { untouched_guards.fetch_add(1); }
fresh_pages_untouched::~fresh_pages_untouched() { untouched_guards.fetch_sub(1); }
bool fresh_pages_left_untouched() { return untouched_guards.load(std::memory_order_relaxed) > 0; }

void return_freed_memory()
{
  // One heap for every thread: with a heap per thread, blocks freed in one
  // stage stayed spread over the threads' heaps, where no trim reached them
  // and the next stage's blocks did not fit in between (the 100 000-face
  // pipeline at quads=2000 on four threads peaked at 542 MB, 414 MB so).
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 65536);
  mallopt(M_MMAP_THRESHOLD, large_block_bytes);
  mallopt(M_TRIM_THRESHOLD, 2 * large_block_bytes);
  // The heap grows by heap_growth_bytes beyond each request instead of a few
  // pages: the kernel gives a huge page only to a whole aligned 2 MB span
  // inside the heap, so a heap grown 128 kB at a time faulted in 4 kB pages
  // one by one (a 346-face CAD part took 7 000 faults for a 35 MB peak).
  mallopt(M_TOP_PAD, heap_growth_bytes);
}

void use_one_blas_thread()
{
  static std::once_flag once;
  std::call_once(once, [] {
    const openblas_api& api = openblas();
    if (!api.usable() || api.get_parallel() != 1) return;
    const bool pool = api.get_num_threads() > 1;
    api.set_num_threads(1);
    // The pool's threads, started as the library loaded, would spin (yielding)
    // for a while and then wait for work that one thread never hands them.
    if (pool && api.end_pool) api.end_pool();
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
