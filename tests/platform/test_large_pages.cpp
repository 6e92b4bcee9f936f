// The programs' malloc (freed_blocks.hpp) once advising starts
// (advise_huge_pages): the C library's blocks of a huge page and more, and
// the heap's small ones as it grows, lie in memory advised for huge pages.
#include "platform/blas/blas_threads.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Whether the mapping holding address a is advised for huge pages.
bool advised(std::uintptr_t a)
{
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long long begin = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> begin >> dash >> end && dash == '-') {
      inside = begin <= a && a < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      std::istringstream flags(line.substr(8));
      for (std::string f; flags >> f;)
        if (f == "hg") return true;
      return false;
    }
  }
  return false;
}

TEST(LargePages, LargeBlocksAndTheHeapAreAdvised)
{
  if (!tolv::solver::advise_huge_pages())
    GTEST_SKIP() << "the kernel gives huge pages to all memory or none (or the allocator is a sanitizer's)";
  const std::size_t page = tolv::solver::advised_huge_page_bytes();
  // A huge page wholly inside the block.
  auto inner_page = [page](const void* p) { return (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page; };

  struct block_case {
    const char* what;
    std::size_t bytes;
    std::function<void*(std::size_t)> allocate;
  };
  // Below the programs' own large blocks, which the C library makes.
  const std::size_t bytes = 10 * page;
  ASSERT_LT(bytes, static_cast<std::size_t>(tolv::solver::large_block_bytes));
  const std::vector<block_case> cases = {
      {"malloc, a few huge pages", 3 * page, [](std::size_t n) { return std::malloc(n); }},
      {"malloc", bytes, [](std::size_t n) { return std::malloc(n); }},
      {"calloc", bytes, [](std::size_t n) { return std::calloc(n / 8, 8); }},
      {"realloc", bytes, [](std::size_t n) { return std::realloc(std::malloc(64), n); }},
      {"aligned_alloc", bytes, [](std::size_t n) { return aligned_alloc(64, n); }},
      {"posix_memalign", bytes,
       [](std::size_t n) {
         void* p = nullptr;
         return posix_memalign(&p, 64, n) == 0 ? p : nullptr;
       }},
      {"new[]", bytes, [](std::size_t n) { return static_cast<void*>(new char[n]); }},
      {"malloc, one of the programs' large blocks", 40 * page, [](std::size_t n) { return std::malloc(n); }},
  };
  for (const block_case& c : cases) {
    SCOPED_TRACE(c.what);
    void* p = c.allocate(c.bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(advised(inner_page(p)));
    if (std::string(c.what) == "new[]")
      delete[] static_cast<char*>(p);
    else
      std::free(p);
  }

  // Small blocks, never advised one by one, fill the heap as it grows: one
  // from above the heap's former top; again after the heap has given that
  // top back.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::vector<void*> small;
    void* fresh = nullptr;
    while (!fresh && small.size() < 100000) {
      small.push_back(std::malloc(1000));
      if (reinterpret_cast<std::uintptr_t>(small.back()) > top + 2 * page) fresh = small.back();
    }
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(advised(reinterpret_cast<std::uintptr_t>(fresh)));
    for (void* p : small) std::free(p);
  }
}

}  // namespace
