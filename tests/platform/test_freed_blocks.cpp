// The large-block allocator replaces malloc in this test program, as in the
// programs: every allocation of the test runs through it.
#include "platform/memory/freed_blocks.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using tolv::solver::freed_blocks;
constexpr size_t MiB = size_t(1) << 20;
const size_t large = static_cast<size_t>(tolv::solver::large_block_bytes);

// A large block in use, never touched (it takes addresses, no memory): freed
// blocks are kept up to the bytes of the large blocks in use.
struct block_in_use {
  void* p = std::malloc(tolv::solver::kept_limit + large);
  ~block_in_use() { std::free(p); }
};

TEST(FreedBlocks, ReplacesMallocInThisProgram) { EXPECT_TRUE(freed_blocks().replaces_malloc); }

// Every way to ask for a large block gives one that is aligned, holds the
// bytes asked for, reports its size and is kept when freed; the next block of
// its size is made of its pages.
TEST(FreedBlocks, EveryAllocationKindIsKeptAndReused)
{
  const block_in_use held;
  ASSERT_NE(held.p, nullptr);
  tolv::solver::give_back_kept_blocks();
  struct kind {
    const char* name;
    size_t alignment;
    std::function<void*(size_t)> allocate;
  };
  const std::vector<kind> kinds = {
      {"malloc", 16, [](size_t n) { return std::malloc(n); }},
      {"calloc", 16, [](size_t n) { return std::calloc(n / 8, 8); }},
      {"realloc of null", 16, [](size_t n) { return std::realloc(nullptr, n); }},
      {"memalign 64", 64, [](size_t n) { return memalign(64, n); }},
      {"aligned_alloc 256", 256, [](size_t n) { return std::aligned_alloc(256, n); }},
      {"posix_memalign 4096", 4096,
       [](size_t n) {
         void* p = nullptr;
         return posix_memalign(&p, 4096, n) == 0 ? p : nullptr;
       }},
  };
  for (const kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const size_t n = large + 3 * MiB + 8;
    char* p = static_cast<char*>(k.allocate(n));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % k.alignment, 0u);
    EXPECT_GE(malloc_usable_size(p), n);
    p[0] = 1;
    p[n - 1] = 2;
    const auto before = freed_blocks();
    std::free(p);
    const auto freed = freed_blocks();
    EXPECT_GT(freed.kept_bytes, before.kept_bytes);
    char* q = static_cast<char*>(k.allocate(n));
    ASSERT_NE(q, nullptr);
    const auto reused = freed_blocks();
    EXPECT_GE(reused.reused_bytes - freed.reused_bytes, n);
    EXPECT_EQ(reused.fresh_bytes, freed.fresh_bytes);
    q[n - 1] = 3;
    std::free(q);
  }
}

// Kept pages hold what they held; calloc clears them, malloc need not.
TEST(FreedBlocks, CallocOfKeptPagesIsZero)
{
  const block_in_use held;
  ASSERT_NE(held.p, nullptr);
  const size_t n = large + 5 * MiB;
  char* p = static_cast<char*>(std::malloc(n));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xab, n);
  std::free(p);
  const auto before = freed_blocks();
  unsigned char* q = static_cast<unsigned char*>(std::calloc(1, n));
  ASSERT_NE(q, nullptr);
  EXPECT_GT(freed_blocks().reused_bytes, before.reused_bytes);
  size_t nonzero = 0;
  for (size_t i = 0; i < n; ++i) nonzero += q[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  std::free(q);
}

// Several kept blocks, none large enough alone, make one larger block: their
// pages move into it with their contents, the rest is fresh and zero.
TEST(FreedBlocks, SmallerKeptBlocksMakeOneLargerBlock)
{
  const block_in_use held;
  ASSERT_NE(held.p, nullptr);
  tolv::solver::give_back_kept_blocks();
  ASSERT_EQ(freed_blocks().kept_bytes, 0u);
  const size_t n = large + 2 * MiB;
  std::vector<char*> blocks;
  for (int k = 0; k < 3; ++k) {
    blocks.push_back(static_cast<char*>(std::malloc(n)));
    ASSERT_NE(blocks.back(), nullptr);
  }
  for (char* b : blocks) std::free(b);
  const auto before = freed_blocks();
  ASSERT_GE(before.kept_bytes, 3 * n);
  const size_t wanted = 4 * n;
  unsigned char* big = static_cast<unsigned char*>(std::calloc(1, wanted));
  ASSERT_NE(big, nullptr);
  const auto after = freed_blocks();
  EXPECT_EQ(after.kept_bytes, 0u);
  EXPECT_EQ(after.reused_bytes - before.reused_bytes, before.kept_bytes);
  EXPECT_LT(after.fresh_bytes - before.fresh_bytes, wanted);
  size_t nonzero = 0;
  for (size_t i = 0; i < wanted; i += 4096) nonzero += big[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  std::free(big);
}

TEST(FreedBlocks, ReallocKeepsTheContents)
{
  const size_t small = 1000;
  struct step {
    const char* name;
    size_t from, to;
  };
  const step steps[] = {
      {"heap block grown into a large one", small, large + MiB},
      {"large block grown", large + MiB, 3 * large},
      {"large block shrunk", 3 * large, large},
      {"large block shrunk below the threshold", large + MiB, small},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    unsigned char* p = static_cast<unsigned char*>(std::malloc(s.from));
    ASSERT_NE(p, nullptr);
    const size_t kept = std::min(s.from, s.to);
    for (size_t i = 0; i < kept; i += 997) p[i] = static_cast<unsigned char>(i / 997);
    p[kept - 1] = 0x5a;
    unsigned char* q = static_cast<unsigned char*>(std::realloc(p, s.to));
    ASSERT_NE(q, nullptr);
    EXPECT_GE(malloc_usable_size(q), s.to);
    size_t wrong = 0;
    for (size_t i = 0; i + 1 < kept; i += 997) wrong += q[i] != static_cast<unsigned char>(i / 997);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(q[kept - 1], 0x5a);
    q[s.to - 1] = 1;
    std::free(q);
  }
  void* p = std::malloc(large);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::realloc(p, 0), nullptr);  // freed
}

// The solvers hand kept pages back through the BLAS layer, which does
// nothing unless this malloc has named its own release there.
TEST(FreedBlocks, SolversGiveKeptPagesBack)
{
  const block_in_use held;
  ASSERT_NE(held.p, nullptr);
  void* p = std::malloc(large + MiB);
  ASSERT_NE(p, nullptr);
  std::free(p);
  ASSERT_GE(freed_blocks().kept_bytes, large);
  tolv::solver::give_back_idle_large_blocks();
  EXPECT_EQ(freed_blocks().kept_bytes, 0u);
}

// Past the mark, freed blocks are kept as far as the blocks in use leave of
// it, up to kept_limit or the mark less kept_limit: more than 1 GiB here, a
// mark of 2.7 GiB (the 1.6 million-face pipeline frees factors of several GB
// for the next stage to reuse).
TEST(FreedBlocks, KeepsWhatTheBlocksInUseLeaveOfTheMark)
{
  const block_in_use held;
  ASSERT_NE(held.p, nullptr);
  // Untouched blocks: only their addresses are taken.
  const size_t n = tolv::solver::kept_limit / 3 + MiB;
  std::vector<void*> blocks;
  for (int k = 0; k < 5; ++k) {
    blocks.push_back(std::malloc(n));
    ASSERT_NE(blocks.back(), nullptr);
  }
  for (void* b : blocks) std::free(b);
  const auto freed = freed_blocks();
  EXPECT_LE(freed.kept_bytes + freed.live_bytes, freed.most_live_bytes);
  EXPECT_GT(freed.kept_bytes, 4 * n);
}

// Until the large blocks have held keep_idle_from bytes at once, a freed
// block with no other in use goes back: kept beside a growing heap, its pages
// would raise the peak of a run with few large blocks. ctest runs each test
// in a process of its own; run after a test that held 1 GiB, this one has
// nothing to check.
TEST(FreedBlocks, SmallRunsKeepNoMoreThanTheBlocksInUse)
{
  if (freed_blocks().most_live_bytes >= tolv::solver::keep_idle_from) GTEST_SKIP() << "an earlier test held 1 GiB";
  tolv::solver::give_back_kept_blocks();
  ASSERT_EQ(freed_blocks().live_bytes, 0u);
  char* p = static_cast<char*>(std::malloc(large + MiB));
  ASSERT_NE(p, nullptr);
  p[0] = 1;
  EXPECT_GE(freed_blocks().live_bytes, large + MiB);
  std::free(p);
  EXPECT_EQ(freed_blocks().kept_bytes, 0u);
  EXPECT_EQ(freed_blocks().live_bytes, 0u);
}

// Past that mark, a block freed with nothing else in use is kept for the next
// one, and kept and used pages together stay within the most the large
// blocks ever held at once.
TEST(FreedBlocks, LargeRunsKeepWithinTheMostEverInUse)
{
  {
    const block_in_use held;  // raises the mark; untouched, it takes no memory
    ASSERT_NE(held.p, nullptr);
  }
  ASSERT_GE(freed_blocks().most_live_bytes, tolv::solver::keep_idle_from);
  tolv::solver::give_back_kept_blocks();
  ASSERT_EQ(freed_blocks().live_bytes, 0u);
  const auto within_mark = [](const char* when) {
    const auto c = freed_blocks();
    EXPECT_LE(c.kept_bytes + c.live_bytes, c.most_live_bytes) << when;
  };
  char* p = static_cast<char*>(std::malloc(large + MiB));
  ASSERT_NE(p, nullptr);
  p[0] = 1;
  std::free(p);
  const auto freed = freed_blocks();
  EXPECT_EQ(freed.live_bytes, 0u);
  EXPECT_GE(freed.kept_bytes, large + MiB);
  void* q = std::malloc(large + MiB);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(freed_blocks().fresh_bytes, freed.fresh_bytes);
  std::free(q);
  within_mark("after the reuse");
  // Each block larger than the mark so far, freed before the next.
  const size_t first = freed_blocks().most_live_bytes + large;
  for (size_t k = 0; k < 3; ++k) {
    void* b = std::malloc(first + k * large);
    ASSERT_NE(b, nullptr);
    within_mark("in use");
    std::free(b);
    within_mark("freed");
  }
  // A mark below twice kept_limit keeps no more than kept_limit.
  ASSERT_LT(freed_blocks().most_live_bytes, 2 * tolv::solver::kept_limit);
  EXPECT_LE(freed_blocks().kept_bytes, tolv::solver::kept_limit);
}

// Past that mark, what the heap grows since takes the room of idle pages: a
// heap grown by the mark itself leaves none kept, and freed heap leaves room
// again.
TEST(FreedBlocks, HeapGrowthTakesTheRoomOfKeptPages)
{
  {
    const block_in_use held;
    ASSERT_NE(held.p, nullptr);
  }
  const size_t mark = freed_blocks().most_live_bytes;
  ASSERT_GE(mark, tolv::solver::keep_idle_from);
  tolv::solver::give_back_kept_blocks();
  const auto kept_after_a_block = [] {
    void* p = std::malloc(large + MiB);
    EXPECT_NE(p, nullptr);
    std::free(p);
    return freed_blocks().kept_bytes;
  };
  EXPECT_GE(kept_after_a_block(), large + MiB);
  // Heap blocks never written: addresses and a header page each, not memory.
  std::vector<void*> heap;
  for (size_t grown = 0; grown < mark; grown += MiB) heap.push_back(std::malloc(MiB));
  EXPECT_EQ(kept_after_a_block(), 0u);
  for (void* b : heap) std::free(b);
  malloc_trim(0);
  EXPECT_GE(kept_after_a_block(), large + MiB);
}

// The process's resident bytes.
size_t resident_bytes()
{
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  size_t size = 0, pages = 0;
  const int got = std::fscanf(statm, "%zu %zu", &size, &pages);
  std::fclose(statm);
  return got == 2 ? pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// The share of the pages of [p, p + n) that are resident.
double resident_share(const void* p, size_t n)
{
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = reinterpret_cast<uintptr_t>(p) / page * page;
  const size_t pages = (reinterpret_cast<uintptr_t>(p) + n - from + page - 1) / page;
  std::vector<unsigned char> in(pages);
  if (mincore(reinterpret_cast<void*>(from), pages * page, in.data()) != 0) return -1;
  size_t resident = 0;
  for (unsigned char c : in) resident += c & 1;
  return static_cast<double>(resident) / static_cast<double>(pages);
}

// With threads to fault them in, a large block's fresh pages are resident
// when it is handed out, and a calloc block still reads zero; without, or
// while a fresh_pages_untouched lives, they are left to the caller's writes.
TEST(FreedBlocks, FreshPagesFaultedInOnThreads)
{
  const size_t n = 3 * large + 5 * MiB + 8;
  struct setting {
    int threads;
    bool untouched;  // made while a fresh_pages_untouched lives
    bool resident;
  };
  for (const setting s : {setting{4, false, true}, setting{1, false, false}, setting{4, true, false}}) {
    SCOPED_TRACE(s.threads);
    SCOPED_TRACE(s.untouched);
    tolv::solver::give_back_kept_blocks();
    tolv::solver::fault_in_fresh_pages_on(s.threads);
    std::optional<tolv::solver::fresh_pages_untouched> untouched;
    if (s.untouched) untouched.emplace();
    unsigned char* p = static_cast<unsigned char*>(std::calloc(1, n));
    untouched.reset();
    tolv::solver::fault_in_fresh_pages_on(1);
    ASSERT_NE(p, nullptr);
    const double share = resident_share(p, n);
    if (s.resident)
      EXPECT_EQ(share, 1.0);
    else
      EXPECT_LT(share, 0.5);
    size_t nonzero = 0;
    for (size_t i = 0; i < n; i += 4096) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero + p[n - 1], 0u);
    std::free(p);
  }
}

// The C library's heap hands back its free pages when a large block needs
// fresh ones that would raise the process's peak and the free pages reach
// trim_heap_from (they would stay resident beside the block); it keeps them
// when kept pages make the whole block, when they are few, when the process
// stays small, or when it has held more before (handing them back would only
// cost faults). The last cases raise the peak for good: they come last (kept
// pages outlast the heap's growth only within the process's earlier need).
TEST(FreedBlocks, FreshBlocksTrimTheHeap)
{
  const block_in_use held;  // lets a freed large block be kept
  ASSERT_NE(held.p, nullptr);
  const size_t many = tolv::solver::trim_heap_from + 16 * MiB, few = tolv::solver::trim_heap_from / 4;
  // Untouched: it takes no memory, yet counts as fresh pages to come (with
  // the heap, past trim_resident_from; the small one not).
  const size_t big = tolv::solver::trim_resident_from - many / 2, small = large + MiB;
  struct setting {
    const char* name;
    bool fresh;
    size_t heap, n;
    bool below_peak;
    bool trimmed;
  };
  for (const setting s : {setting{"fresh pages", true, many, big, false, true},
                          setting{"a small free heap", true, few, big, false, false},
                          setting{"a small process", true, many, small, false, false},
                          setting{"below the peak", true, many, big, true, false},
                          setting{"kept pages", false, many, big, true, false}}) {
    SCOPED_TRACE(s.name);
    tolv::solver::give_back_kept_blocks();
    malloc_trim(0);  // no free heap pages left from before
    if (s.below_peak) {
      const size_t peak = many + s.n + 2 * large;
      char* high = static_cast<char*>(std::malloc(peak));
      ASSERT_NE(high, nullptr);
      for (size_t k = 0; k < peak; k += 4096) static_cast<volatile char*>(high)[k] = 1;  // kept by the compiler
      std::free(high);
      tolv::solver::give_back_kept_blocks();
    }
    if (!s.fresh) {
      void* kept = std::malloc(s.n);
      ASSERT_NE(kept, nullptr);
      std::free(kept);
      ASSERT_GE(freed_blocks().kept_bytes, s.n);
    }
    // Small blocks in a row on the heap, written through, then freed; the
    // last one stays so that the heap's top cannot shrink on its own.
    const size_t chunk = 64 * 1024, count = s.heap / chunk + 1;
    std::vector<char*> chunks;
    for (size_t k = 0; k < count; ++k) {
      chunks.push_back(static_cast<char*>(std::malloc(chunk)));
      ASSERT_NE(chunks.back(), nullptr);
      std::memset(chunks.back(), 1, chunk);
    }
    char* const first = std::min(chunks.front(), chunks[count - 2]);
    const size_t span = static_cast<size_t>(std::max(chunks.front(), chunks[count - 2]) - first) + chunk;
    for (size_t k = 0; k + 1 < count; ++k) std::free(chunks[k]);
    ASSERT_GT(resident_share(first, span), 0.9);
    const auto before = freed_blocks();
    void* p = std::malloc(s.n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(freed_blocks().fresh_bytes > before.fresh_bytes, s.fresh);
    if (s.trimmed)
      EXPECT_LT(resident_share(first, span), 0.1);
    else
      EXPECT_GT(resident_share(first, span), 0.9);
    std::free(p);
    std::free(chunks.back());
  }
}

// Kept pages give way as the heap grows past the most the process needed
// without them, between any two large blocks (the next stage's heap would
// otherwise sit beside them above the run's peak); within that need they
// stay for the next large block.
TEST(FreedBlocks, KeptPagesGiveWayToTheHeap)
{
  const block_in_use held;  // lets a freed large block be kept
  ASSERT_NE(held.p, nullptr);
  struct rusage usage;
  ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  const size_t peak = static_cast<size_t>(usage.ru_maxrss) * 1024, resident = resident_bytes();
  const size_t past = 48 * MiB, grow = (peak > resident ? peak - resident : 0) + past;
  if (grow > 512 * MiB) GTEST_SKIP() << "an earlier test held more";
  const size_t n = large + 32 * MiB;
  const auto written_block = [](size_t bytes) {
    char* p = static_cast<char*>(std::malloc(bytes));
    if (p)
      for (size_t k = 0; k < bytes; k += 4096) static_cast<volatile char*>(p)[k] = 1;
    return p;
  };
  struct setting {
    const char* name;
    bool needed_more_before;
  };
  for (const setting s : {setting{"past the earlier need", false}, setting{"within it", true}}) {
    SCOPED_TRACE(s.name);
    tolv::solver::give_back_kept_blocks();
    malloc_trim(0);
    if (s.needed_more_before) {
      char* high = written_block(n + grow + 2 * large);
      ASSERT_NE(high, nullptr);
      std::free(high);
      tolv::solver::give_back_kept_blocks();
    }
    char* p = written_block(n);
    ASSERT_NE(p, nullptr);
    std::free(p);
    const size_t kept = freed_blocks().kept_bytes;
    ASSERT_GE(kept, n);
    // Small blocks written through, no large block made or freed meanwhile.
    const size_t chunk = 64 * 1024;
    std::vector<char*> chunks;
    for (size_t k = 0; k < grow / chunk; ++k) {
      chunks.push_back(static_cast<char*>(std::malloc(chunk)));
      ASSERT_NE(chunks.back(), nullptr);
      std::memset(chunks.back(), 1, chunk);
    }
    if (s.needed_more_before)
      EXPECT_EQ(freed_blocks().kept_bytes, kept);
    else
      EXPECT_LE(freed_blocks().kept_bytes + past / 2, kept);
    for (char* c : chunks) std::free(c);
  }
}

// A caller that asks for a refused block again and again (as OpenBLAS does
// for its buffers under a limit on the address space) ends the process with
// one line instead of hanging; a block granted between refusals starts the
// count again.
TEST(FreedBlocksDeathTest, EndlessRefusalsEndTheProcess)
{
  const auto ask = [](int times) {
    void* (*volatile allocate)(size_t) = std::malloc;  // a call the compiler keeps
    for (int k = 0; k < times; ++k)
      if (allocate(SIZE_MAX / 4) != nullptr) return;
  };
  ask(100);
  void* granted = std::malloc(large);
  ASSERT_NE(granted, nullptr);
  std::free(granted);
  ask(9990);  // within the count: returns
  EXPECT_EXIT(
      {
        ask(10);
        ask(1000000);
      },
      ::testing::ExitedWithCode(1), "out of memory: a block of the solvers' libraries was refused");
}

// Threads allocating and freeing large and small blocks at once: every block
// keeps its own contents.
TEST(FreedBlocks, ThreadsShareTheKeptPages)
{
  const int threads = 4, rounds = 40;
  std::vector<size_t> damaged(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t, &damaged] {
      for (int r = 0; r < rounds; ++r) {
        const size_t n = large + static_cast<size_t>((t * rounds + r) % 7) * MiB + 24;
        unsigned char* p = static_cast<unsigned char*>(std::malloc(n));
        void* small = std::malloc(64 + static_cast<size_t>(r));
        if (!p || !small) {
          ++damaged[t];
          continue;
        }
        const unsigned char mark = static_cast<unsigned char>(t * 31 + r);
        for (size_t i = 0; i < n; i += 65536) p[i] = mark;
        p[n - 1] = mark;
        std::this_thread::yield();
        for (size_t i = 0; i < n; i += 65536) damaged[t] += p[i] != mark;
        damaged[t] += p[n - 1] != mark;
        std::free(small);
        std::free(p);
      }
    });
  for (std::thread& w : workers) w.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(damaged[t], 0u) << "thread " << t;
}

}  // namespace
