#include "tools/solver/petsc_session.hpp"

#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

TEST(PetscSession, StartsOnceAndFinalisesAtExit)
{
  const auto r = tess_test::run_command(SOLVER_PROBE, {"session"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 0 0 0 1.000 0.500 1\n");
  EXPECT_EQ(r.err, "");
}

TEST(PetscSession, RefusesToStartAgainAfterFinalisation)
{
  const auto r = tess_test::run_command(SOLVER_PROBE, {"restart"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 1 1 0\n");
  EXPECT_NE(r.err.find("-- [ ERROR ] PETSc was finalised already"), std::string::npos) << r.err;
}

// A start on a thread of its own serves the later solves, and a process that
// ends before it is done waits for it and ends normally.
TEST(PetscSession, StartsInTheBackground)
{
  const struct {
    const char* scenario;
    const char* out;
  } cases[] = {{"background", "0 0 1.000 0.500 1\n"}, {"background_exit", ""}};
  for (const auto& c : cases) {
    const auto r = tess_test::run_command(SOLVER_PROBE, {c.scenario});
    EXPECT_EQ(r.status, 0) << c.scenario << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.scenario;
    EXPECT_EQ(r.err, "") << c.scenario;
  }
}

// The programs load PETSc's libraries only when they solve with it.
TEST(PetscSession, ProgramsDoNotLinkPetsc)
{
  const char* ldd = "/usr/bin/ldd";
  if (access(ldd, X_OK) != 0) GTEST_SKIP() << ldd << " is not installed";
  for (const char* program : {"tessaline", "tessaline-tools"}) {
    const std::string path = std::string(TESS_BUILD_DIR) + "/shell/" + program;
    const auto r = tess_test::run_command(ldd, {path});
    ASSERT_EQ(r.status, 0) << program << ": " << r.err;
    EXPECT_EQ(r.out.find("libpetsc"), std::string::npos) << program << " links PETSc:\n" << r.out;
    EXPECT_EQ(r.out.find("libmpi"), std::string::npos) << program << " links MPI:\n" << r.out;
  }
}

// A linear solver that cannot be set up fails the Gauss-Newton step like a
// failed solve: the start stays.
TEST(PetscSession, GaussNewtonFailsWhenTheLinearSolverCannotStart)
{
  const auto r = tess_test::run_command(SOLVER_PROBE, {"gn_without_petsc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1 4\n");
  EXPECT_NE(r.err.find("-- [ ERROR ] solve Fail !!!\n-- [ ERROR ] the linear solver could not be set up"),
            std::string::npos)
      << r.err;
}

}  // namespace
