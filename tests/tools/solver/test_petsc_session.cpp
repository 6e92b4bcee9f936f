#include "tools/solver/petsc_session.hpp"

#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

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
