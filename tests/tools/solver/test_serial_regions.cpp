#include "tools/solver/serial_regions.hpp"

#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// What one region saw: its nesting level and thread count as its first
// thread saw them, the iterations of its worksharing loop done, and how many
// times its single block ran.
struct region_view {
  int level = -1, threads = -1;
  int iterations = 0, singles = 0;
};

// A region of up to `threads` threads (if clause `parallel`), with a loop of
// 100 iterations shared out, a single block and a barrier.
region_view open_region(int threads, bool parallel)
{
  region_view seen;
  std::atomic<int> iterations{0}, singles{0};
#pragma omp parallel num_threads(threads) if (parallel)
  {
    if (omp_get_thread_num() == 0) {
      seen.level = omp_get_level();
      seen.threads = omp_get_num_threads();
    }
#pragma omp for
    for (int i = 0; i < 100; ++i) iterations.fetch_add(1);
#pragma omp single
    singles.fetch_add(1);
#pragma omp barrier
  }
  seen.iterations = iterations.load();
  seen.singles = singles.load();
  return seen;
}

// A region that can only have one thread, opened outside any region while
// the scope lives, runs as a plain call (level 0); every other region goes to
// the runtime (level 1 at the top, 2 nested) with its threads. Either way its
// loop runs every iteration once and its single block once.
TEST(SerialRegions, OnlyOneThreadRegionsAtTheTopRunAsPlainCalls)
{
  const int saved_levels = omp_get_max_active_levels();
  struct case_ {
    const char* name;
    bool scope;
    int max_active_levels, threads;
    bool parallel, nested;
    int level, region_threads;
  };
  const case_ cases[] = {
      {"if false, in the scope", true, 1, 4, false, false, 0, 1},
      {"no active levels, in the scope", true, 0, 4, true, false, 0, 1},
      {"one thread asked, in the scope", true, 1, 1, true, false, 0, 1},
      {"if false, no scope", false, 1, 4, false, false, 1, 1},
      {"no active levels, no scope", false, 0, 4, true, false, 1, 1},
      {"two threads, in the scope", true, 1, 2, true, false, 1, 2},
      {"if false inside a region, in the scope", true, 2, 4, false, true, 2, 1},
  };
  for (const case_& c : cases) {
    SCOPED_TRACE(c.name);
    omp_set_max_active_levels(c.max_active_levels);
    std::vector<region_view> seen;
    if (c.nested) {
      seen.resize(2);
#pragma omp parallel num_threads(2)
      {
        tolv::solver::serial_regions scope;
        seen[static_cast<size_t>(omp_get_thread_num())] = open_region(c.threads, c.parallel);
      }
    } else if (c.scope) {
      tolv::solver::serial_regions scope;
      seen.push_back(open_region(c.threads, c.parallel));
    } else {
      seen.push_back(open_region(c.threads, c.parallel));
    }
    for (const region_view& s : seen) {
      EXPECT_EQ(s.level, c.level);
      EXPECT_EQ(s.threads, c.region_threads);
      EXPECT_EQ(s.iterations, 100);
      EXPECT_EQ(s.singles, 1);
    }
  }
  omp_set_max_active_levels(saved_levels);
  EXPECT_FALSE(tolv::solver::serial_regions::active());
}

}  // namespace

namespace {

// The first region of a process finds the runtime's entry without the dynamic
// loader's lock: while another thread loads a library (which holds that lock
// for three seconds here), the region runs at once.
TEST(SerialRegions, FirstRegionDoesNotWaitForALoadingLibrary)
{
  const auto r = tess_test::run_command(REGION_PROBE, {SLOW_LIBRARY});
  ASSERT_EQ(r.status, 0) << r.err;
  int threads = 0;
  double seconds = -1;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %lf", &threads, &seconds), 2) << r.out;
  EXPECT_EQ(threads, 1);
  EXPECT_LT(seconds, 1.5) << "the region waited for the load";
}

}  // namespace
