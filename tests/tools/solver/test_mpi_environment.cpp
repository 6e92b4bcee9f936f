#include "tools/solver/mpi_environment.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A process started by another tessaline process inherits its parent's MPI
// session folder through the environment; sharing it makes side-by-side
// singletons fail at random, so the child must make its own.
TEST(MpiEnvironment, InheritedSessionFolderIsReplacedByOwnOne)
{
  setenv("OMPI_MCA_orte_tmpdir_base", "/nonexistent/parent-session", 1);
  setenv("TESSALINE_MPI_SESSION_OWNER", std::to_string(getpid() + 1).c_str(), 1);
  unsetenv("OMPI_COMM_WORLD_SIZE");
  unsetenv("PMIX_RANK");

  tolv::solver::prepare_singleton_mpi_environment();

  const std::string folder = std::getenv("OMPI_MCA_orte_tmpdir_base");
  EXPECT_NE(folder, "/nonexistent/parent-session");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(std::string(std::getenv("TESSALINE_MPI_SESSION_OWNER")), std::to_string(getpid()));
  EXPECT_STREQ(std::getenv("OMPI_MCA_ess_singleton_isolated"), "1");
  EXPECT_STREQ(std::getenv("OMPI_MCA_orte_bound_at_launch"), "1");

  tolv::solver::prepare_singleton_mpi_environment();  // idempotent
  EXPECT_EQ(std::string(std::getenv("OMPI_MCA_orte_tmpdir_base")), folder);
}

}  // namespace
