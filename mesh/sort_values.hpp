#pragma once
// Sorting plain values (numbers, pairs of them) on the threads.
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <parallel/algorithm>
#include <vector>

namespace tolv::mesh {

// From this many values a sort runs on the OpenMP threads.
constexpr std::size_t parallel_sort_values = std::size_t(1) << 16;

// Sorts [first, last) ascending by operator<, on the threads for a long
// range. For values whose equal ones are alike in every bit (integers and
// pairs of them, not doubles that may be -0 or NaN): any sort then gives the
// same sequence, so the result does not depend on the thread count.
template <class It>
void sort_values(It first, It last)
{
  if (static_cast<std::size_t>(last - first) >= parallel_sort_values && omp_get_max_threads() > 1)
    __gnu_parallel::sort(first, last);
  else
    std::sort(first, last);
}

// A counting placement of items 0 .. n-1 into `keys` buckets by key_of(i)
// (below keys): place(i, slot) is called once for each item with a slot of
// its bucket, and ends[b] is left at the end of bucket b's slots (bucket b
// starts at ends[b - 1], at 0 for b = 0; ends[keys] = n). On the threads for
// many items, where the slots within a bucket go in any order: sort each
// bucket afterwards where its order matters.
template <class Key, class Place>
void place_in_buckets(std::size_t n, std::size_t keys, const Key& key_of, const Place& place,
                      std::vector<std::size_t>& ends)
{
  ends.assign(keys + 1, 0);
  const bool parallel = n >= parallel_sort_values;
  const long items = static_cast<long>(n);
#pragma omp parallel for schedule(static) if (parallel)
  for (long i = 0; i < items; ++i) {
    std::size_t& count = ends[key_of(static_cast<std::size_t>(i)) + 1];
#pragma omp atomic
    ++count;
  }
  for (std::size_t b = 0; b < keys; ++b) ends[b + 1] += ends[b];
    // ends[b] serves as bucket b's cursor, from its start to its end.
#pragma omp parallel for schedule(static) if (parallel)
  for (long i = 0; i < items; ++i) {
    std::size_t& cursor = ends[key_of(static_cast<std::size_t>(i))];
    std::size_t at;
#pragma omp atomic capture
    at = cursor++;
    place(static_cast<std::size_t>(i), at);
  }
}

}  // namespace tolv::mesh
