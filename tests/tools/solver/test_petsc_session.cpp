#include "tools/solver/petsc_session.hpp"

#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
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

// The module is looked for beside the program and loaded in the background;
// the first use starts PETSc or reports a module that cannot serve, and each
// later use again with the same line.
TEST(PetscSession, LoadsTheModuleBesideTheProgram)
{
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    const char* copied;  // a file copied beside the program as the module ("" none)
    const char* text;    // or the module's text ("" none)
    const char* out;
    const char* error;  // after "PETSc cannot be used: ", @ the module's path ("" none)
  } cases[] = {
      {"none", "", "", "76 76\n", "libtessaline-petsc.so not found beside the program."},
      {"not_a_library", "", "not a shared library", "76 76\n", "cannot load @: "},
      {"another_library", OTHER_LIBRARY, "", "76 76\n", "@ is not the module of this build."},
      {"the_module", PETSC_MODULE, "", "0 0\n", ""},
  };
  for (const auto& c : cases) {
    tess_test::temp_dir dir;
    const std::string probe = dir.file("module_probe");
    fs::copy_file(MODULE_PROBE, probe);
    const std::string module = dir.file("libtessaline-petsc.so");
    if (*c.copied) fs::copy_file(c.copied, module);
    if (*c.text) tess_test::write_file(module, c.text);
    const auto r = tess_test::run_command(probe, {});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    if (!*c.error) {
      EXPECT_EQ(r.err, "") << c.name;
      continue;
    }
    std::string line = std::string("-- [ ERROR ] PETSc cannot be used: ") + c.error;
    if (const size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, module);
    // One line for each use, and nothing else.
    const size_t first = r.err.find(line);
    ASSERT_NE(first, std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(line, first + line.size()), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << c.name << ": " << r.err;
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
