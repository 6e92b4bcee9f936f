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

}  // namespace
