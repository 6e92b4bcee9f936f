#include "platform/memory/freed_blocks.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

// The C library's own allocator, which every other request goes to.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESS_KEEP_LIBC_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TESS_KEEP_LIBC_MALLOC 1
#endif
#endif

namespace tolv::solver {
namespace {

// Mappings are whole huge pages, at huge-page addresses, so that the kernel
// moves them a page table entry at a time and keeps them huge.
constexpr size_t huge_page = size_t(2) << 20;
// The C library's mapped block: a header of two words before the user's
// bytes, the offset of the header in its mapping and the block's size from
// the header on, flagged as mapped.
constexpr size_t header_bytes = 2 * sizeof(size_t);
constexpr size_t mapped_flag = 2;
constexpr size_t flag_bits = 7;
constexpr size_t largest_alignment = 4096;

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

struct range {
  char* at;
  size_t bytes;
};

// The process's resident bytes, from /proc/self/statm (no file stream or
// allocation: this runs inside malloc); 0 when unreadable.
size_t resident_bytes()
{
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  text[got] = 0;
  // The second field: the resident pages.
  const char* c = text;
  while (*c && *c != ' ') ++c;
  size_t pages = 0;
  for (++c; *c >= '0' && *c <= '9'; ++c) pages = pages * 10 + static_cast<size_t>(*c - '0');
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The freed pages kept, as huge-page ranges (at most most_ranges of them).
class kept_pages {
 public:
  // A mapping of `bytes` (a multiple of huge_page) at a huge-page address,
  // made of kept pages as far as they go; `reused` tells how many of its
  // first bytes were kept pages. Null when the kernel refuses.
  char* take(size_t bytes, size_t& reused)
  {
    std::lock_guard<std::mutex> hold(lock_);
    reused = 0;
    // The smallest kept range that holds the block gives its first pages.
    int best = -1;
    for (int k = 0; k < count_; ++k)
      if (ranges_[k].bytes >= bytes && (best < 0 || ranges_[k].bytes < ranges_[best].bytes)) best = k;
    if (best >= 0) {
      char* at = ranges_[best].at;
      ranges_[best].at += bytes;
      ranges_[best].bytes -= bytes;
      if (ranges_[best].bytes == 0) drop(best);
      kept_bytes_ -= bytes;
      reused_bytes_ += bytes;
      add_live(bytes);
      reused = bytes;
      keep_within(keep_limit());
      hold_to_peak(resident_bytes());
      return at;
    }
    char* at = fresh(bytes);
    if (!at) return nullptr;
    // Else the kept ranges are moved into the front of a fresh mapping, the
    // largest first: the pages move, their contents are not copied.
    while (count_ > 0 && reused < bytes) {
      int largest = 0;
      for (int k = 1; k < count_; ++k)
        if (ranges_[k].bytes > ranges_[largest].bytes) largest = k;
      range& r = ranges_[largest];
      const size_t moved = std::min(r.bytes, bytes - reused);
      if (mremap(r.at, moved, moved, MREMAP_MAYMOVE | MREMAP_FIXED, at + reused) == MAP_FAILED) break;
      r.at += moved;
      r.bytes -= moved;
      if (r.bytes == 0) drop(largest);
      kept_bytes_ -= moved;
      reused += moved;
    }
    reused_bytes_ += reused;
    fresh_bytes_ += bytes - reused;
    add_live(bytes);
    keep_within(keep_limit());
    hold_to_peak(resident_bytes() + (bytes - reused));
    return at;
  }

  // Keeps the mapping [at, at + bytes) for reuse; returns it to the kernel
  // when no room is left, and the oldest pages beyond the cap (kept_limit, or
  // the highest mark less kept_limit) or beyond the bytes of the large blocks
  // still in use. Once the large blocks have held keep_idle_from bytes at
  // once, the bound is what the blocks in use leave of that highest mark
  // instead: pages freed as one stage ends are there for the next (the
  // eigenvector start's factor becomes the singular region's), which would
  // otherwise fault in and clear gigabytes of fresh pages at 400 000 faces.
  // Kept and used pages together, with what the heap has grown since the
  // mark, never outgrow it (see keep_limit).
  void give(char* at, size_t bytes)
  {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t resident = resident_bytes();
    // The freed block's pages still count as in use here.
    note_own_need(resident);
    live_bytes_ -= std::min(bytes, live_bytes_);  // a block the C library mapped was never counted
    if (count_ == most_ranges) {
      munmap(ranges_[0].at, ranges_[0].bytes);
      kept_bytes_ -= ranges_[0].bytes;
      drop(0);
    }
    ranges_[count_++] = {at, bytes};
    kept_bytes_ += bytes;
    keep_within(keep_limit());
    hold_to_peak(resident);
  }

  // Called as the C library's heap grows: the kept pages give way to it
  // where together they would take the process past its own highest need,
  // counting the `coming` bytes just requested and not yet written through
  // (at 400 000 faces the stages after the eigenvector start rose 15 to 20
  // MB past its mark without them).
  void check_growth(size_t coming)
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (kept_bytes_ == 0) return;
    const size_t resident = resident_bytes();
    note_own_need(resident);
    hold_to_peak(resident + coming);
  }

  bool keeps_pages() const { return kept_any_.load(std::memory_order_relaxed); }

  // Records the process's need without the kept pages (taken as resident:
  // every large block is written through before it is freed) at `resident`.
  void note_own_need(size_t resident)
  {
    if (resident == 0) return;
    own_peak_ = std::max(own_peak_, resident > kept_bytes_ ? resident - kept_bytes_ : 0);
  }

  // Returns kept pages until the process, at `resident` bytes with them,
  // stays within the most it needed without them (the stage that follows a
  // large one, such as the singular region's re-optimisation after the
  // eigenvector start, would otherwise grow its heap beside the idle pages
  // past the run's earlier peak).
  void hold_to_peak(size_t resident)
  {
    if (resident > own_peak_ && own_peak_ > 0) keep_within(kept_bytes_ - std::min(kept_bytes_, resident - own_peak_));
    kept_any_.store(kept_bytes_ > 0, std::memory_order_relaxed);
  }

  // The pages that may be kept now. Below keep_idle_from: as many as the
  // large blocks in use hold. From it: what the blocks in use leave of their
  // highest mark, less what the C library's heap has grown since that mark
  // (the next stage's meshes and rows, which would otherwise sit beside
  // idle pages above the mark: at 400 000 faces the extraction's peak).
  size_t keep_limit() const
  {
    if (most_live_bytes_ < keep_idle_from) return std::min(kept_limit, live_bytes_);
    const size_t heap = heap_bytes();
    const size_t grown = heap > heap_at_most_live_ ? heap - heap_at_most_live_ : 0;
    const size_t left = most_live_bytes_ - live_bytes_;
    const size_t cap = std::max(kept_limit, most_live_bytes_ > kept_limit ? most_live_bytes_ - kept_limit : 0);
    return std::min(cap, left > grown ? left - grown : 0);
  }

  // Returns the oldest kept pages to the kernel until at most `limit` bytes
  // are kept.
  void keep_within(size_t limit)
  {
    while (kept_bytes_ > limit) {
      range& oldest = ranges_[0];
      const size_t excess = kept_bytes_ - limit;
      if (oldest.bytes <= excess) {
        munmap(oldest.at, oldest.bytes);
        kept_bytes_ -= oldest.bytes;
        drop(0);
      } else {
        // Its last pages go back, its first stay (a huge-page multiple).
        const size_t back = round_up(excess, huge_page);
        munmap(oldest.at + oldest.bytes - back, back);
        oldest.bytes -= back;
        kept_bytes_ -= back;
      }
    }
  }

  void give_back()
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (int k = 0; k < count_; ++k) munmap(ranges_[k].at, ranges_[k].bytes);
    count_ = 0;
    kept_bytes_ = 0;
    kept_any_.store(false, std::memory_order_relaxed);
  }

  freed_block_counts counts()
  {
    std::lock_guard<std::mutex> hold(lock_);
    freed_block_counts c;
    c.kept_bytes = kept_bytes_;
    c.reused_bytes = reused_bytes_;
    c.fresh_bytes = fresh_bytes_;
    c.live_bytes = live_bytes_;
    c.most_live_bytes = most_live_bytes_;
    return c;
  }

  // A fresh mapping at a huge-page address, asking for huge pages.
  char* fresh(size_t bytes)
  {
    const size_t mapped = bytes + huge_page;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* start = static_cast<char*>(p);
    char* at = reinterpret_cast<char*>(round_up(reinterpret_cast<uintptr_t>(start), huge_page));
    if (at > start) munmap(start, static_cast<size_t>(at - start));
    char* end = start + mapped;
    if (end > at + bytes) munmap(at + bytes, static_cast<size_t>(end - (at + bytes)));
    madvise(at, bytes, MADV_HUGEPAGE);
    return at;
  }

  void count_fresh(size_t bytes)
  {
    std::lock_guard<std::mutex> hold(lock_);
    fresh_bytes_ += bytes;
    add_live(bytes);
  }

 private:
  static constexpr int most_ranges = 64;

  void add_live(size_t bytes)
  {
    live_bytes_ += bytes;
    if (live_bytes_ <= most_live_bytes_) return;
    most_live_bytes_ = live_bytes_;
    if (most_live_bytes_ >= keep_idle_from) heap_at_most_live_ = heap_bytes();
  }

  // The bytes the C library's heap holds (its arenas and its own mappings).
  static size_t heap_bytes()
  {
    const struct mallinfo2 m = mallinfo2();
    return m.arena + m.hblkhd;
  }

  // Removes range k, keeping the others in the order they were freed.
  void drop(int k)
  {
    for (int j = k + 1; j < count_; ++j) ranges_[j - 1] = ranges_[j];
    --count_;
  }

  std::mutex lock_;
  range ranges_[most_ranges] = {};
  int count_ = 0;
  size_t kept_bytes_ = 0, reused_bytes_ = 0, fresh_bytes_ = 0;
  size_t live_bytes_ = 0;         // in large blocks made here and not freed
  size_t most_live_bytes_ = 0;    // the highest live_bytes_ so far
  size_t heap_at_most_live_ = 0;  // heap_bytes() when it was reached (from keep_idle_from)
  size_t own_peak_ = 0;           // the most resident bytes less kept ones seen
  std::atomic<bool> kept_any_{false};
};

// Constant-initialised: usable by allocations made before main.
kept_pages pages;

std::atomic<int> fault_in_threads{1};

// Each thread of the team faults in at least this many bytes.
constexpr size_t fault_in_share = size_t(16) << 20;

// Faults in the fresh pages [at, at + bytes) on up to fault_in_threads
// threads, writing a zero byte to each page (fresh pages are zero). A thread
// that cannot start leaves its share to the calling thread.
void fault_in(char* at, size_t bytes)
{
  constexpr int most_threads = 64;
  const size_t wanted = static_cast<size_t>(fault_in_threads.load(std::memory_order_relaxed));
  const int threads = static_cast<int>(std::min({wanted, bytes / fault_in_share, size_t(most_threads)}));
  if (threads < 2 || fresh_pages_left_untouched()) return;
  const auto touch = [at](size_t from, size_t to) {
    for (size_t k = from; k < to; k += 4096) *static_cast<volatile char*>(at + k) = 0;
  };
  const size_t share = round_up((bytes + threads - 1) / threads, huge_page);
  std::thread team[most_threads];
  int started = 0;
  for (int t = 1; t < threads; ++t) {
    const size_t from = std::min(bytes, t * share), to = std::min(bytes, (t + 1) * share);
    try {
      team[started] = std::thread(touch, from, to);
      ++started;
    } catch (...) {
      touch(from, to);
    }
  }
  touch(0, std::min(bytes, share));
  for (int t = 0; t < started; ++t) team[t].join();
}

// The mapping of a block, when it is a large one made here (a mapped block
// of the C library's that is not whole huge pages at a huge-page address is
// left to the C library).
bool large_block(void* p, char*& at, size_t& bytes)
{
  const size_t* header = static_cast<const size_t*>(p) - 2;
  const size_t size = header[1];
  if (!(size & mapped_flag)) return false;
  const size_t offset = header[0];
  at = reinterpret_cast<char*>(const_cast<size_t*>(header)) - offset;
  bytes = offset + (size & ~flag_bits);
  return bytes >= static_cast<size_t>(large_block_bytes) && reinterpret_cast<uintptr_t>(at) % huge_page == 0 &&
         bytes % huge_page == 0;
}

// Whether `fresh` more resident bytes would take the process past the most it
// has held so far and past trim_resident_from (no file or allocation: this
// runs inside malloc).
bool raises_peak(size_t fresh)
{
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return true;
  const size_t peak = std::max(static_cast<size_t>(usage.ru_maxrss) * 1024, trim_resident_from);  // kilobytes
  const size_t resident = resident_bytes();
  return resident == 0 || resident + fresh > peak;
}

// Hands the C library's free heap pages back before `fresh` bytes of fresh
// pages are taken, where that can lower the peak: the heap holds at least
// trim_heap_from free and the new pages would take the process past its
// highest mark (and past trim_resident_from). Elsewhere the pages handed
// back only cost faults when the heap grows into them again (the 100 000-face
// pipeline trimmed before every fresh block: minor faults 45 000 -> 209 000;
// with these conditions 61 000 -> 105 000).
void trim_heap_before(size_t fresh)
{
  if (fresh == 0 || mallinfo2().fordblks < trim_heap_from || !raises_peak(fresh)) return;
  malloc_trim(0);
}

// Large blocks refused in a row. OpenBLAS asks for its work buffers again
// and again until it gets them: under a limit on the address space (ulimit
// -v) a factorisation then hung for ever, its thread mapping and asking in
// turn. After most_refusals refusals with no block granted between, the
// process ends with one line and status 1, as a run out of memory does.
constexpr int most_refusals = 10000;
std::atomic<int> refusals{0};

void* refused()
{
  if (refusals.fetch_add(1, std::memory_order_relaxed) + 1 >= most_refusals) {
    static const char line[] =
        "# [ ERROR ] out of memory: a block of the solvers' libraries was refused 10000 times in a row\n";
    if (write(STDERR_FILENO, line, sizeof line - 1) < 0) {}
    _exit(1);
  }
  errno = ENOMEM;
  return nullptr;
}

// A large block of n bytes aligned to `alignment` (a power of two from 16 to
// largest_alignment); zero throughout with `zero`. Null (errno ENOMEM) when
// out of memory.
void* large_alloc(size_t n, size_t alignment, bool zero)
{
  const size_t offset = alignment > header_bytes ? alignment - header_bytes : 0;
  if (n > SIZE_MAX - offset - header_bytes - huge_page) return refused();
  const size_t bytes = round_up(offset + header_bytes + n, huge_page);
  size_t reused = 0;
  char* at = pages.take(bytes, reused);
  if (!at) return refused();
  refusals.store(0, std::memory_order_relaxed);
  // Fresh pages are about to be taken: the C library's heap first hands back
  // the free pages it holds, which no large block can use (a stage's freed
  // Jacobian rows and matrices would otherwise stay resident beside the next
  // stage's factor).
  trim_heap_before(bytes - reused);
  fault_in(at + reused, bytes - reused);
  size_t* header = reinterpret_cast<size_t*>(at + offset);
  header[0] = offset;
  header[1] = (bytes - offset) | mapped_flag;
  char* user = at + offset + header_bytes;
  // Fresh pages are zero already.
  if (zero && reused > offset + header_bytes) std::memset(user, 0, std::min(n, reused - offset - header_bytes));
  return user;
}

void large_free(char* at, size_t bytes) { pages.give(at, bytes); }

// Each thread's heap requests since its last look at the kept pages.
constexpr size_t heap_check_every = size_t(8) << 20;
thread_local size_t heap_requested __attribute__((tls_model("initial-exec"))) = 0;

// Counts a request of n bytes from the C library's heap; after every
// heap_check_every bytes of a thread's requests, while pages are kept, they
// give way to the heap's growth (see kept_pages::hold_to_peak).
void heap_request(size_t n)
{
  heap_requested += n;
  if (heap_requested < heap_check_every) return;
  heap_requested = 0;
  if (pages.keeps_pages()) pages.check_growth(n);
}

}  // namespace

freed_block_counts freed_blocks()
{
  freed_block_counts c = pages.counts();
#ifdef TESS_KEEP_LIBC_MALLOC
  c.replaces_malloc = false;
#else
  c.replaces_malloc = true;
#endif
  return c;
}

void give_back_kept_blocks() { pages.give_back(); }

namespace {

// The solvers reach the kept pages through the BLAS layer they link.
const bool release_named = (set_idle_large_blocks_release(&give_back_kept_blocks), true);

}  // namespace

void fault_in_fresh_pages_on(int threads) { fault_in_threads.store(std::max(1, threads)); }

}  // namespace tolv::solver

#ifndef TESS_KEEP_LIBC_MALLOC

constexpr size_t large_request = tolv::solver::large_block_bytes;

namespace {

// A block of the C library's allocator, with its huge pages asked for.
void* advised(void* p, size_t n)
{
  tolv::solver::advise_c_library_block(p, n);
  tolv::solver::heap_request(n);
  return p;
}

}  // namespace

extern "C" {

void* malloc(size_t n) noexcept
{
  if (n < large_request) return advised(__libc_malloc(n), n);
  void* p = tolv::solver::large_alloc(n, 16, false);
  if (!p) errno = ENOMEM;
  return p;
}

void free(void* p) noexcept
{
  char* at = nullptr;
  size_t bytes = 0;
  if (p && tolv::solver::large_block(p, at, bytes))
    tolv::solver::large_free(at, bytes);
  else if (p) {
    __libc_free(p);
    tolv::solver::advise_c_library_block(p, 0);
  }
}

void* calloc(size_t count, size_t size) noexcept
{
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  const size_t n = count * size;
  if (n < large_request) return advised(__libc_calloc(count, size), n);
  void* p = tolv::solver::large_alloc(n, 16, true);
  if (!p) errno = ENOMEM;
  return p;
}

void* realloc(void* p, size_t n) noexcept
{
  if (!p) return malloc(n);
  char* at = nullptr;
  size_t bytes = 0;
  if (!tolv::solver::large_block(p, at, bytes)) {
    if (n < large_request) return advised(__libc_realloc(p, n), n);
    // A heap block grown into a large one.
    const size_t had = malloc_usable_size(p);
    void* q = malloc(n);
    if (!q) return nullptr;
    std::memcpy(q, p, had < n ? had : n);
    __libc_free(p);
    return q;
  }
  if (n == 0) {
    free(p);
    return nullptr;
  }
  const size_t used = static_cast<size_t>(static_cast<char*>(p) - at);  // offset and header
  if (n > SIZE_MAX - used - tolv::solver::huge_page) {
    errno = ENOMEM;
    return nullptr;
  }
  const size_t wanted = tolv::solver::round_up(used + n, tolv::solver::huge_page);
  if (wanted <= bytes) return p;  // shrinking keeps the block as it is
  // The block's pages move to the front of a fresh mapping (the kernel moves
  // them without copying).
  char* start = tolv::solver::pages.fresh(wanted);
  if (!start) {
    errno = ENOMEM;
    return nullptr;
  }
  if (mremap(at, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, start) == MAP_FAILED) {
    munmap(start, wanted);
    errno = ENOMEM;
    return nullptr;
  }
  size_t* header = reinterpret_cast<size_t*>(start + used) - 2;
  header[1] = (wanted - header[0]) | tolv::solver::mapped_flag;
  tolv::solver::pages.count_fresh(wanted - bytes);
  return start + used;
}

void* memalign(size_t alignment, size_t n) noexcept
{
  if (n < large_request || alignment > tolv::solver::largest_alignment || alignment == 0 ||
      (alignment & (alignment - 1)) != 0)
    return advised(__libc_memalign(alignment, n), n);
  void* p = tolv::solver::large_alloc(n, alignment < 16 ? 16 : alignment, false);
  if (!p) errno = ENOMEM;
  return p;
}

int posix_memalign(void** out, size_t alignment, size_t n) noexcept
{
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0) return EINVAL;
  void* p = memalign(alignment, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

void* aligned_alloc(size_t alignment, size_t n) noexcept { return memalign(alignment, n); }

void* valloc(size_t n) noexcept { return memalign(4096, n); }

void* pvalloc(size_t n) noexcept { return memalign(4096, tolv::solver::round_up(n ? n : 1, 4096)); }

}  // extern "C"

#endif
