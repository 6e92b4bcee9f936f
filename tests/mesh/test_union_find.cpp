#include <gtest/gtest.h>

#include <vector>

#include "mesh/union_find_set.hpp"

using tolv::union_find_set;

TEST(UnionFind, FreshSetsAreTheirOwnRoots)
{
  union_find_set empty(0);
  EXPECT_TRUE(empty.parent.empty());

  union_find_set s(4);
  EXPECT_EQ(s.parent, std::vector<size_t>(4, 9));
  for (size_t x = 0; x < 4; ++x) EXPECT_EQ(s.find(x), x);
}

TEST(UnionFind, SecondArgumentKeepsTheRoot)
{
  union_find_set s(2);
  s.set_union(0, 1);
  EXPECT_EQ(s.find(0), 1u);
  EXPECT_EQ(s.find(1), 1u);

  union_find_set t(2);
  t.set_union_by_order(1, 0);
  EXPECT_EQ(t.find(1), 0u);
}

// Whatever the order of the arguments and of the unions, a set's root is its
// least element; reset makes every element its own set again.
TEST(UnionFind, UniteAtLeastKeepsTheLeastElementAsRoot)
{
  union_find_set s(6);
  s.unite_at_least(4, 5);
  s.unite_at_least(5, 2);
  s.unite_at_least(3, 1);
  s.unite_at_least(1, 4);
  for (size_t x : {1u, 2u, 3u, 4u, 5u}) EXPECT_EQ(s.find(x), 1u) << x;
  EXPECT_EQ(s.find(0), 0u);
  s.unite_at_least(2, 4);  // already one set
  EXPECT_EQ(s.find(5), 1u);

  s.reset(3);
  EXPECT_EQ(s.parent, std::vector<size_t>(3, 8));
  for (size_t x = 0; x < 3; ++x) EXPECT_EQ(s.find(x), x);
}

TEST(UnionFind, FindCompressesTheWholePath)
{
  union_find_set s(4);
  s.set_union(0, 1);
  s.set_union(1, 2);
  s.set_union(2, 3);
  EXPECT_EQ(s.parent, (std::vector<size_t>{1, 2, 3, 9}));
  EXPECT_EQ(s.find(0), 3u);
  EXPECT_EQ(s.parent, (std::vector<size_t>{3, 3, 3, 9}));

  // Already joined: only paths are compressed.
  s.set_union(3, 0);
  EXPECT_EQ(s.parent, (std::vector<size_t>{3, 3, 3, 9}));
}

TEST(UnionFind, MillionLongChainDoesNotExhaustTheStack)
{
  const size_t n = 1000000;
  union_find_set s(n);
  // Each union hangs a fresh root under the next element: one long path.
  for (size_t i = 0; i + 1 < n; ++i) s.parent[i] = i + 1;
  EXPECT_EQ(s.find(0), n - 1);
  for (size_t i = 0; i + 1 < n; ++i) ASSERT_EQ(s.parent[i], n - 1);
  EXPECT_EQ(s.parent[n - 1], n + 5);

  union_find_set t(n);
  for (size_t i = 0; i + 1 < n; ++i) t.set_union(i, i + 1);
  EXPECT_EQ(t.find(0), n - 1);
}
