#pragma once
// Disjoint-set forest over the elements 0 .. n-1.
//
// A root holds a parent value greater than n (n + 5 when fresh); every other
// entry holds an element id. A union hangs the root of the first argument's set
// under the root of the second's, so callers choose the surviving root by the
// order of the arguments, or keep the least root with unite_at_least (a set's
// root is then its least element). There is no union by rank.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace tolv {

class union_find_set {
 public:
  explicit union_find_set(size_t n) : elems_num(n), parent(n, n + 5) {}

  // Every element of 0 .. n-1 in a set of its own again (the storage is kept).
  void reset(size_t n)
  {
    elems_num = n;
    parent.assign(n, n + 5);
  }

  // Root of x's set; every element on the path from x ends with the root as
  // its parent. Iterative, so arbitrarily long chains cannot exhaust the stack.
  size_t find(size_t x)
  {
    size_t root = x;
    while (parent[root] <= elems_num) root = parent[root];
    while (x != root) {
      const size_t next = parent[x];
      parent[x] = root;
      x = next;
    }
    return root;
  }

  // Merges the sets of a and b; the root of b's set stays the root.
  void set_union(size_t a, size_t b)
  {
    const size_t ra = find(a);
    const size_t rb = find(b);
    if (ra != rb) parent[ra] = rb;
  }

  void set_union_by_order(size_t a, size_t b) { set_union(a, b); }

  // Merges the sets of a and b; the lesser of their two roots stays the root.
  void unite_at_least(size_t a, size_t b)
  {
    const size_t ra = find(a);
    const size_t rb = find(b);
    if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
  }

  size_t elems_num;
  std::vector<size_t> parent;
};

}  // namespace tolv
