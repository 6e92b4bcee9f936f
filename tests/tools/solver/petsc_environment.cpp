// Starts PETSc once for the whole test program; it is finalised at exit.
#include "tools/solver/petsc_session.hpp"

#include <gtest/gtest.h>

namespace {

class petsc_environment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(tolv::solver::petsc_initialize(), 0); }
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new petsc_environment);

}  // namespace
