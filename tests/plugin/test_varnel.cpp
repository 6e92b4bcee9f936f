// The varnel plug-in seen as its loader sees it: opened with dlopen, the two
// factories resolved with dlsym, objects owned and deleted by the caller. This
// program does not link PETSc. PETSc is initialised once per process (global
// environment) and finalised at its end, since it cannot be initialised twice;
// the lifecycle cases that finalise earlier run in child processes.
#include "plugin/varnel.hpp"
#include "tests/plugin/varnel_csr.hpp"
#include "tests/support/test_support.hpp"
#include "tools/solver/mpi_environment.hpp"

#include <dlfcn.h>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using varnel_test::csr_matrix;

// Process-wide state that the environment below fills once: the plug-in handle, its two resolved
// factories, and the PETsc object whose lifetime brackets PETSc for every test in this program.
struct varnel_library {
  void* handle = nullptr;
  create_PETsc_function create_petsc = nullptr;
  create_PETsc_CG_function create_cg = nullptr;
  PETsc* petsc = nullptr;
};

// A function-local static is built on first call, so the state exists whenever the environment or
// a test first asks for it, whatever the order of static initialisation.
varnel_library& library()
{
  static varnel_library lib;
  return lib;
}

// gtest calls SetUp once before the first test and TearDown after the last, so every test shares
// one loaded plug-in and one PETSc lifetime.
class varnel_environment : public ::testing::Environment {
 public:
  void SetUp() override
  {
    tolv::solver::prepare_singleton_mpi_environment();
    auto& lib = library();
    // RTLD_NOW resolves all of the plug-in's symbols here, so a missing dependency fails at this
    // dlopen with dlerror text rather than at a later call; RTLD_LOCAL keeps those symbols out of
    // the global namespace.
    lib.handle = dlopen(VARNEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // An ASSERT in SetUp returns from SetUp at the first failure and leaves the later fields null.
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    lib.create_petsc = reinterpret_cast<create_PETsc_function>(dlsym(lib.handle, "create_PETsc"));
    lib.create_cg = reinterpret_cast<create_PETsc_CG_function>(dlsym(lib.handle, "create_PETsc_CG"));
    ASSERT_NE(lib.create_petsc, nullptr);
    ASSERT_NE(lib.create_cg, nullptr);
    // This object must exist before any create_cg call: without it the factory refuses with "PETSc
    // is not initialised", as the no_petsc lifecycle case expects.
    lib.petsc = lib.create_petsc();
    ASSERT_NE(lib.petsc, nullptr);
  }

  void TearDown() override
  {
    auto& lib = library();
    // The PETsc object is deleted before dlclose because its destructor is code inside the
    // plug-in; deleting a null pointer after a failed SetUp does nothing.
    delete lib.petsc;  // finalises PETSc
    if (lib.handle) dlclose(lib.handle);
  }
};

// Registering at namespace scope runs during static initialisation, before main starts the tests;
// gtest takes ownership of the environment.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new varnel_environment);

// The solver gets pointers into m's own vectors, with m.rows as both dimensions, and reads the
// values at solve time, so callers declare m before the solver: the solver is destroyed first. The
// result is null when the factory rejects its input.
std::unique_ptr<PETsc_CG> make_solver(csr_matrix& m, const char* preconditioner)
{
  return std::unique_ptr<PETsc_CG>(library().create_cg(m.values.data(), m.columns.data(), m.offsets.data(), nullptr,
                                                       m.rows, m.rows, preconditioner));
}

// A fresh, empty ptree means no solver options; x is both the start vector and the result, and its
// size gives the system size.
int solve(PETsc_CG& solver, const std::vector<double>& b, std::vector<double>& x)
{
  boost::property_tree::ptree options;
  return solver.solve(b.data(), x.data(), x.size(), options);
}

// Row r's entries sit at positions offsets[r] to offsets[r + 1] - 1; in laplacian_1d(3), row 1
// covers positions 2, 3 and 4, with columns 0, 1 and 2.
std::vector<double> multiply(const csr_matrix& m, const std::vector<double>& x)
{
  std::vector<double> y(m.rows, 0.0);
  for (int r = 0; r < m.rows; ++r)
    for (int k = m.offsets[r]; k < m.offsets[r + 1]; ++k) y[r] += m.values[k] * x[m.columns[k]];
  return y;
}

double norm(const std::vector<double>& v)
{
  double s = 0;
  for (double e : v) s += e * e;
  return std::sqrt(s);
}

// Returns ||a - b|| / ||b||; a zero b gives infinity or NaN, so any EXPECT_LT on the result then
// fails.
double relative_difference(const std::vector<double>& a, const std::vector<double>& b)
{
  std::vector<double> d(a.size());
  for (size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
  return norm(d) / norm(b);
}

TEST(VarnelLibrary, ExportsOnlyTheTwoFactories)
{
  const std::string nm = "/usr/bin/nm";
  if (!std::filesystem::exists(nm)) GTEST_SKIP() << "nm not found: skipping";
  // Each nm line of the form "address type name" is kept as "type name"; lines with fewer fields
  // are skipped. Any other defined dynamic symbol makes the sets differ.
  const auto r = tess_test::run_command(nm, {"-D", "--defined-only", VARNEL_LIBRARY});
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> symbols;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) symbols.insert(type + " " + name);
  }
  EXPECT_EQ(symbols, (std::set<std::string>{"T create_PETsc", "T create_PETsc_CG"}));
}

// The Laplacian's exact solutions: for b = 1 everywhere x_i = (i+1)(n-i)/2;
// for a unit load at node k, x_i = (min(i,k)+1)(n-max(i,k))/(n+1).
TEST(VarnelSolve, LaplacianToToleranceForTwoRightHandSides)
{
  // For n = 100 the formulas give exact_ones[0] = 1 * 100 / 2 = 50, and at the load node
  // exact_load[30] = 31 * 70 / 101 ≈ 21.49.
  const int n = 100, k = 30;
  std::vector<double> ones(n, 1.0), load(n, 0.0), exact_ones(n), exact_load(n);
  load[k] = 1.0;
  for (int i = 0; i < n; ++i) {
    exact_ones[i] = (i + 1) * (n - i) / 2.0;
    exact_load[i] = double(std::min(i, k) + 1) * (n - std::max(i, k)) / (n + 1);
  }
  for (const char* preconditioner : {"none", "jacobi", "icc"}) {
    SCOPED_TRACE(preconditioner);
    // Each preconditioner gets its own matrix and solver, and one solver is reused for all three
    // right-hand sides.
    csr_matrix m = varnel_test::laplacian_1d(n);
    auto solver = make_solver(m, preconditioner);
    ASSERT_NE(solver, nullptr);

    std::vector<double> x(n, 0.0);
    ASSERT_EQ(solve(*solver, ones, x), 0);
    EXPECT_LT(relative_difference(multiply(m, x), ones), 1e-4);
    EXPECT_LT(relative_difference(x, exact_ones), 1e-4);

    std::vector<double> y(n, 0.0);
    ASSERT_EQ(solve(*solver, load, y), 0);
    EXPECT_LT(relative_difference(multiply(m, y), load), 1e-4);
    EXPECT_LT(relative_difference(y, exact_load), 1e-4);

    // x is the start vector: the exact solution comes back untouched.
    std::vector<double> z = exact_ones;
    ASSERT_EQ(solve(*solver, ones, z), 0);
    // EXPECT_EQ compares bit for bit, so even one iteration that only rounds the start vector
    // fails this check.
    EXPECT_EQ(z, exact_ones);
  }
}

// The values are used in place: doubling them halves the next solution.
TEST(VarnelSolve, ValuesChangedInPlaceAreSeenByTheNextSolve)
{
  const int n = 20;
  csr_matrix m = varnel_test::laplacian_1d(n);
  auto solver = make_solver(m, "none");
  ASSERT_NE(solver, nullptr);
  const std::vector<double> b(n, 1.0);
  std::vector<double> x(n, 0.0), y(n, 0.0);
  ASSERT_EQ(solve(*solver, b, x), 0);
  // Scaling in place keeps the vector's storage, so the pointer the factory holds stays valid; 2A
  // y = b then gives y = x / 2.
  for (double& v : m.values) v *= 2.0;
  ASSERT_EQ(solve(*solver, b, y), 0);
  for (double& v : x) v /= 2.0;
  EXPECT_LT(relative_difference(y, x), 1e-6);
}

// PETSc's CG stops on [[1,2],[2,1]], b = (1,0) in its second iteration, when
// the search direction (4,-2) gives p'Ap = -12.
TEST(VarnelSolve, IndefiniteSystemIsReportedAsFailure)
{
  csr_matrix m = varnel_test::from_dense({{1, 2}, {2, 1}});
  auto solver = make_solver(m, "none");
  ASSERT_NE(solver, nullptr);
  std::vector<double> x(2, 0.0);
  // The capture collects error output for its scope; err() is read before status is checked so
  // that the exact text can be compared.
  tess_test::output_capture cap;
  const int status = solve(*solver, {1.0, 0.0}, x);
  const std::string err = cap.err();
  EXPECT_NE(status, 0);
  EXPECT_EQ(err,
            "-- [ ERROR: PETsc_CG::solve ] conjugate gradients did not converge: "
            "DIVERGED_INDEFINITE_MAT after 2 iterations\n");
}

TEST(VarnelSolve, ZeroMatrixNeverSucceeds)
{
  const csr_matrix stored_zeros = varnel_test::from_dense({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  // A 3 x 3 matrix with no stored entries at all: all offsets are 0 and both arrays are empty.
  csr_matrix no_entries;
  no_entries.rows = 3;
  no_entries.offsets = {0, 0, 0, 0};
  for (const csr_matrix& zero : {stored_zeros, no_entries}) {
    // hypre and svd map the residual to zero here and PETSc reports
    // convergence at once: the solver must not pass that on as success.
    for (const char* preconditioner : {"none", "jacobi", "icc", "ilu", "sor", "hypre", "svd"}) {
      SCOPED_TRACE(std::string(preconditioner) + ", entries " + std::to_string(zero.values.size()));
      // A copy per preconditioner, since make_solver takes a non-const matrix and the solver keeps
      // pointers into it.
      csr_matrix m = zero;
      tess_test::output_capture cap;
      auto solver = make_solver(m, preconditioner);
      // -1 marks "no solver": the factory may reject the matrix or the solve may fail, and either
      // way one error line must appear.
      int status = -1;
      if (solver) {
        std::vector<double> x(3, 0.0);
        status = solve(*solver, {1.0, 2.0, 3.0}, x);
      }
      const std::string err = cap.err();
      EXPECT_TRUE(!solver || status != 0);
      EXPECT_NE(err.find("-- [ ERROR: "), std::string::npos) << err;
    }
  }
}

TEST(VarnelSolve, NonFiniteOrMissingVectorsFail)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct vector_case {
    const char* name;
    std::vector<double> b, x;
    bool null_b, null_x;
  };
  const std::vector<vector_case> cases = {
      {"NaN in b", {1, nan, 1}, {0, 0, 0}, false, false},
      {"Inf in b", {1, 1, inf}, {0, 0, 0}, false, false},
      {"NaN in start vector", {1, 1, 1}, {nan, 0, 0}, false, false},
      {"no b", {}, {0, 0, 0}, true, false},
      {"no x", {1, 1, 1}, {}, false, true},
  };
  for (const char* preconditioner : {"none", "jacobi"}) {
    csr_matrix m = varnel_test::laplacian_1d(3);
    auto solver = make_solver(m, preconditioner);
    ASSERT_NE(solver, nullptr);
    // Iterating by value copies each case, so c.x is writable and a failed solve cannot change the
    // next case's vectors.
    for (auto c : cases) {
      SCOPED_TRACE(std::string(preconditioner) + ": " + c.name);
      boost::property_tree::ptree options;
      tess_test::output_capture cap;
      // Null pointers go straight to solve, with length 3 even though the vectors for the missing
      // cases are empty.
      const int status = solver->solve(c.null_b ? nullptr : c.b.data(), c.null_x ? nullptr : c.x.data(), 3, options);
      const std::string err = cap.err();
      EXPECT_NE(status, 0);
      // rfind(prefix, 0) == 0 tests that the text starts with the prefix.
      EXPECT_EQ(err.rfind("-- [ ERROR: PETsc_CG::solve ] ", 0), 0u) << err;
    }
    // The solver still works after the failures.
    std::vector<double> x(3, 0.0);
    EXPECT_EQ(solve(*solver, {1, 1, 1}, x), 0);
    // For b = (1, 1, 1) the closed form (i+1)(n-i)/2 with n = 3 gives (1.5, 2, 1.5).
    EXPECT_LT(relative_difference(x, {1.5, 2.0, 1.5}), 1e-6);
  }
}

TEST(VarnelSolve, EmptySystemSolvesTrivially)
{
  // The default matrix has 0 rows and offsets {0}: a 0 x 0 system with empty vectors.
  csr_matrix m;
  auto solver = make_solver(m, "jacobi");
  ASSERT_NE(solver, nullptr);
  std::vector<double> x;
  EXPECT_EQ(solve(*solver, {}, x), 0);
}

// Malformed input gives a null solver and one error line, never a crash.
TEST(VarnelFactory, RejectsMalformedInput)
{
  // Each spoil function breaks one property of a valid 4 x 4 Laplacian with offsets {0, 2, 5, 8,
  // 10}. For example, offsets[2] = 1 falls below offsets[1] = 2, and swapping columns 2 and 3
  // turns row 1's columns 0, 1, 2 into 1, 0, 2.
  struct factory_case {
    const char* name;
    std::function<void(csr_matrix&, int& columns, const char*& preconditioner)> spoil;
    std::string message;
  };
  const std::vector<factory_case> cases = {
      {"unknown preconditioner", [](csr_matrix&, int&, const char*& pc) { pc = "no_such_pc"; },
       "Unable to find requested PC type no_such_pc"},
      {"no preconditioner", [](csr_matrix&, int&, const char*& pc) { pc = nullptr; }, "no preconditioner type given"},
      {"not square", [](csr_matrix&, int& cols, const char*&) { cols = 5; }, "need a square matrix, got 4 x 5"},
      {"negative size",
       [](csr_matrix& m, int& cols, const char*&) {
         m.rows = -1;
         cols = -1;
       },
       "negative matrix size"},
      {"offsets not from 0", [](csr_matrix& m, int&, const char*&) { m.offsets[0] = 1; },
       "row offsets must start at 0, got 1"},
      {"offsets decrease", [](csr_matrix& m, int&, const char*&) { m.offsets[2] = 1; },
       "row offsets decrease at row 1"},
      {"column too large", [](csr_matrix& m, int&, const char*&) { m.columns.back() = 4; },
       "column index 4 out of range in row 3"},
      {"negative column", [](csr_matrix& m, int&, const char*&) { m.columns[0] = -1; },
       "column index -1 out of range in row 0"},
      {"columns unsorted", [](csr_matrix& m, int&, const char*&) { std::swap(m.columns[2], m.columns[3]); },
       "column indices not strictly increasing in row 1"},
      {"column repeated", [](csr_matrix& m, int&, const char*&) { m.columns[3] = m.columns[2]; },
       "column indices not strictly increasing in row 1"},
      {"diagonal missing",
       [](csr_matrix& m, int& cols, const char*&) {
         m = varnel_test::from_dense({{2, 1, 0}, {1, 2, 1}, {0, 1, 2}});
         cols = 3;
         // Position 4 is row 1's diagonal among the nine dense entries. Removing it and
         // decrementing the later offsets turns {0, 3, 6, 9} into {0, 3, 5, 8}, so row 1 keeps
         // only columns 0 and 2.
         m.values.erase(m.values.begin() + 4);
         m.columns.erase(m.columns.begin() + 4);
         for (size_t r = 2; r < m.offsets.size(); ++r) --m.offsets[r];
       },
       "row 1 stores no diagonal entry"},
      {"no values", [](csr_matrix& m, int&, const char*&) { m.values.clear(); },
       "no values or column indices given for 10 entries"},
      {"no offsets", [](csr_matrix& m, int&, const char*&) { m.offsets.clear(); }, "no row offsets given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    csr_matrix m = varnel_test::laplacian_1d(4);
    int columns = 4;
    const char* preconditioner = "jacobi";
    c.spoil(m, columns, preconditioner);
    tess_test::output_capture cap;
    // Empty vectors are passed as explicit null pointers, because data() of an empty vector need
    // not be null.
    PETsc_CG* solver =
        library().create_cg(m.values.empty() ? nullptr : m.values.data(), m.columns.data(),
                            m.offsets.empty() ? nullptr : m.offsets.data(), nullptr, m.rows, columns, preconditioner);
    const std::string err = cap.err();
    EXPECT_EQ(solver, nullptr);
    // Deleting null does nothing; if a case wrongly yields a solver, this still frees it.
    delete solver;
    EXPECT_EQ(err.rfind("-- [ ERROR: create_PETsc_CG ] ", 0), 0u) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // The first newline must be the last character: exactly one error line.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
}

// Cases that finalise PETSc before the end of the process run in a child.
TEST(VarnelLifecycle, ObjectsOwnedAndDeletedByTheLoader)
{
  struct lifecycle_case {
    const char* scenario;
    std::string err;
  };
  const std::vector<lifecycle_case> cases = {
      {"host_initialised", ""},
      {"two_objects",
       "-- [ ERROR: create_PETsc ] PETSc was finalised and cannot be initialised again in this "
       "process\n"},
      {"solver_outlives_petsc", "-- [ ERROR: PETsc_CG::solve ] PETSc is not initialised\n"},
      {"no_petsc", "-- [ ERROR: create_PETsc_CG ] PETSc is not initialised: create the PETsc object first\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    // Each scenario runs in a fresh varnel_host child, because this process keeps PETSc up until
    // TearDown. The child must print "ok", and its error output must match exactly, empty for
    // host_initialised.
    const auto r = tess_test::run_command(VARNEL_HOST, {VARNEL_LIBRARY, c.scenario});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
