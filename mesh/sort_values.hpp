#pragma once
// Sorting plain values (numbers, pairs of them) on the threads.
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <parallel/algorithm>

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

}  // namespace tolv::mesh
