// Set-up and solve times of the varnel plug-in, loaded with dlopen, on the
// 5-point Laplacian of a k x k grid (Dirichlet boundary).
#include "plugin/varnel.hpp"

#include <dlfcn.h>

#include <benchmark/benchmark.h>
#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The plug-in and its PETsc object for the whole run; PETSc is finalised once,
// at exit.
struct plugin {
  void* handle = nullptr;
  create_PETsc_CG_function create_cg = nullptr;
  PETsc* petsc = nullptr;

  plugin()
  {
    // RTLD_NOW resolves every symbol at load, so unresolved ones fail here. RTLD_LOCAL keeps the
    // plug-in's symbols out of global lookup.
    handle = dlopen(VARNEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    // A throw here leaves the function-local static in the_plugin uninitialised, so the next call
    // tries again.
    if (!handle) throw std::runtime_error(dlerror());
    auto create_petsc = reinterpret_cast<create_PETsc_function>(dlsym(handle, "create_PETsc"));
    create_cg = reinterpret_cast<create_PETsc_CG_function>(dlsym(handle, "create_PETsc_CG"));
    // Both factories must resolve before any PETsc object is made.
    if (!create_petsc || !create_cg) throw std::runtime_error("varnel factories not found");
    petsc = create_petsc();
  }
  ~plugin() { delete petsc; }
};

plugin& the_plugin()
{
  // Built on the first call and shared by every benchmark; the language makes the initialisation
  // thread-safe.
  static plugin p;
  return p;
}

// Compressed-row (CSR) form of the matrix: values and columns per nonzero, offsets per row.
struct grid_laplacian {
  int rows = 0;
  std::vector<double> values;
  std::vector<int> columns;
  // The leading 0 makes row r span columns[offsets[r]] up to offsets[r + 1].
  std::vector<int> offsets{0};

  explicit grid_laplacian(int k) : rows(k * k)
  {
    for (int i = 0; i < k; ++i) {
      for (int j = 0; j < k; ++j) {
        const int r = i * k + j;
        // Listed as up, left, self, right, down, so each row's columns come out sorted, and
        // missing neighbours are marked -1. E.g. k = 3, r = 4 gives 1, 3, 4, 5, 7.
        const int neighbours[5] = {i > 0 ? r - k : -1, j > 0 ? r - 1 : -1, r, j + 1 < k ? r + 1 : -1,
                                   i + 1 < k ? r + k : -1};
        for (int c : neighbours) {
          if (c < 0) continue;
          columns.push_back(c);
          // Boundary rows keep diagonal 4 and only drop the missing neighbours, matching a
          // Dirichlet boundary; e.g. r = 0 stores columns 0, 1, 3 with values 4, -1, -1.
          values.push_back(c == r ? 4.0 : -1.0);
        }
        offsets.push_back(static_cast<int>(columns.size()));
      }
    }
  }

  PETsc_CG* solver(const char* preconditioner)
  {
    return the_plugin().create_cg(values.data(), columns.data(), offsets.data(), nullptr, rows, rows, preconditioner);
  }
};

const char* const preconditioners[] = {"jacobi", "icc"};

void bm_create(benchmark::State& state)
{
  grid_laplacian a(static_cast<int>(state.range(0)));
  // range(1) is 0 or 1 and selects jacobi or icc.
  const char* pc = preconditioners[state.range(1)];
  for (auto _ : state) {
    // The unique_ptr deletes each solver inside the iteration, so its destruction is timed along
    // with its creation.
    std::unique_ptr<PETsc_CG> solver(a.solver(pc));
    if (!solver) state.SkipWithError("create_PETsc_CG failed");
  }
  state.SetLabel(pc);
}

void bm_solve(benchmark::State& state)
{
  grid_laplacian a(static_cast<int>(state.range(0)));
  const char* pc = preconditioners[state.range(1)];
  std::unique_ptr<PETsc_CG> solver(a.solver(pc));
  const std::vector<double> b(a.rows, 1.0);
  std::vector<double> x(a.rows);
  boost::property_tree::ptree options;
  for (auto _ : state) {
    // x is reset so every solve starts from the same vector.
    std::fill(x.begin(), x.end(), 0.0);
    if (solver->solve(b.data(), x.data(), x.size(), options) != 0) state.SkipWithError("solve failed");
  }
  state.SetLabel(pc);
}

// k = 100 or 300 gives 10000 or 90000 unknowns, each run with both preconditioners.
BENCHMARK(bm_create)->ArgsProduct({{100, 300}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(bm_solve)->ArgsProduct({{100, 300}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
