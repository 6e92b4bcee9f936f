// Sorting plain values on the threads: the sequence one thread's sort makes.
#include "mesh/sort_values.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <utility>
#include <vector>

namespace {

// Ids drawn from a small range (long runs of equal ones) and id pairs, below
// and above the length from which the threads sort, on 1, 3 and 8 threads.
TEST(SortValues, SameSequenceAsOneThreadsSort)
{
  std::mt19937 rng(3);
  const int saved = omp_get_max_threads();
  for (std::size_t n : {std::size_t(1000), std::size_t(200000)}) {
    SCOPED_TRACE(n);
    std::vector<std::size_t> ids(n);
    std::vector<std::pair<std::size_t, std::size_t>> pairs(n);
    for (std::size_t i = 0; i < n; ++i) {
      ids[i] = rng() % 5000;
      pairs[i] = {rng() % 300, rng() % 7};
    }
    std::vector<std::size_t> ids_sorted = ids;
    std::sort(ids_sorted.begin(), ids_sorted.end());
    std::vector<std::pair<std::size_t, std::size_t>> pairs_sorted = pairs;
    std::sort(pairs_sorted.begin(), pairs_sorted.end());
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(threads);
      omp_set_num_threads(threads);
      std::vector<std::size_t> a = ids;
      tolv::mesh::sort_values(a.begin(), a.end());
      EXPECT_EQ(a, ids_sorted);
      std::vector<std::pair<std::size_t, std::size_t>> b = pairs;
      tolv::mesh::sort_values(b.begin(), b.end());
      EXPECT_EQ(b, pairs_sorted);
    }
  }
  omp_set_num_threads(saved);
}

}  // namespace
