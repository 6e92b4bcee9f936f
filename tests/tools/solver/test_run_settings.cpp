#include "tools/solver/blas_threads.hpp"

#include <gtest/gtest.h>

namespace {

TEST(RunSettings, HugePagesAreAddedToTheTunablesUnlessNamed)
{
  struct tunables_case {
    const char* now;  // null: unset
    const char* expected;
  };
  const tunables_case cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
      // Set already, by the first start or by the user: kept as it is.
      {"glibc.malloc.hugetlb=1", ""},
      {"glibc.malloc.check=3:glibc.malloc.hugetlb=0", ""},
      // Only the whole name counts.
      {"glibc.malloc.hugetlbx=2", "glibc.malloc.hugetlbx=2:glibc.malloc.hugetlb=1"},
      {"my.glibc.malloc.hugetlb=0", "my.glibc.malloc.hugetlb=0:glibc.malloc.hugetlb=1"},
  };
  for (const tunables_case& c : cases) {
    SCOPED_TRACE(c.now ? c.now : "(unset)");
    EXPECT_EQ(tolv::solver::with_huge_pages(c.now), c.expected);
  }
}

}  // namespace
