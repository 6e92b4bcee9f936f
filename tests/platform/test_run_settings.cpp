#include "platform/blas/blas_threads.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <omp.h>

#include <cstdlib>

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

// Whatever a loaded library set (SuperLU_dist, loaded with PETSc, turns
// mappings off), a large block gets a mapping of its own and gives it back
// when freed.
TEST(RunSettings, LargeBlocksAreReturnedWhenFreed)
{
  tolv::solver::return_freed_memory();
  const size_t before = mallinfo2().hblkhd;
  const size_t bytes = 2 * static_cast<size_t>(tolv::solver::large_block_bytes);
  char* volatile block = static_cast<char*>(std::malloc(bytes));
  ASSERT_NE(block, nullptr);
  block[bytes - 1] = 1;
  EXPECT_GE(mallinfo2().hblkhd, before + bytes);
  std::free(block);
  EXPECT_EQ(mallinfo2().hblkhd, before);
}

// Small meshes get one thread, others the count the process had at the
// first call, back again after a small one.
TEST(RunSettings, ThreadsFitTheMeshSize)
{
  const int saved = omp_get_max_threads();
  omp_set_num_threads(3);
  const struct {
    std::size_t faces;
    int threads;
  } cases[] = {
      {tolv::solver::small_work_faces, 3},     {0, 1},      {300, 1},
      {tolv::solver::small_work_faces - 1, 1}, {400000, 3}, {2500, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    EXPECT_EQ(tolv::solver::fit_threads_to_work(c.faces), c.threads);
    EXPECT_EQ(omp_get_max_threads(), c.threads);
  }
  omp_set_num_threads(saved);
}

// Threads of this process now.
size_t process_threads()
{
  size_t n = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(tasks)) n += e->d_name[0] != '.';
    closedir(tasks);
  }
  return n;
}

// OpenBLAS's pthreads build starts a pool of threads as it loads; with one
// BLAS thread they would only spin and wait, and the pool is ended.
TEST(RunSettings, OneBlasThreadEndsThePool)
{
  void* blas = dlopen("libopenblas.so.0", RTLD_NOW | RTLD_GLOBAL);
  if (!blas) GTEST_SKIP() << "OpenBLAS is not installed";
  const auto parallel = reinterpret_cast<int (*)()>(dlsym(blas, "openblas_get_parallel"));
  const auto threads = reinterpret_cast<int (*)()>(dlsym(blas, "openblas_get_num_threads"));
  if (!parallel || !threads || parallel() != 1 || threads() < 2)
    GTEST_SKIP() << "not OpenBLAS's pthreads build with a pool of threads";
  const int pool = threads();
  const size_t before = process_threads();
  tolv::solver::use_one_blas_thread();
  EXPECT_EQ(threads(), 1);
  EXPECT_EQ(process_threads(), before - static_cast<size_t>(pool - 1));
}

}  // namespace
