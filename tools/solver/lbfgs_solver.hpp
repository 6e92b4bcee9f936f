#pragma once
// L-BFGS minimisation of a scalar energy (one row) over all its variables
// except a list held at zero, through ALGLIB's minlbfgs. The held variables are
// eliminated: ALGLIB sees only the free ones, and func_with_elimination maps
// between the reduced and the full vector. ALGLIB calls back a plain
// function, which reaches the wrapper through the global slot lbfgs_func_, so
// only one minimisation can run at a time.
#include "matrix/dense_matrix.hpp"
#include "tools/solver/math_func.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <memory>
#include <vector>

namespace alglib {
class real_1d_array;
}

namespace tolv::morse {

using lbfgs_energy = qorin::math_func::math_func_t<double, int>;

class func_with_elimination {
 public:
  // zero_vars: distinct indices below nx(f) (the driver checks them).
  func_with_elimination(const std::shared_ptr<lbfgs_energy>& f, const std::vector<size_t>& zero_vars);

  double old_nx;  // nx(f)
  double new_nx;  // free variables
  const std::shared_ptr<lbfgs_energy>& f;
  std::shared_ptr<qorin::math_func::coo_pat<int>> patterns[2];  // value and gradient of f
  const std::vector<size_t>& zero_vars;
  std::vector<size_t> new_to_old;    // full index of each free variable
  std::vector<size_t> old_to_new;    // reduced index, or new_nx + 5 for a held variable
  std::vector<size_t> gradient_var;  // variable of each gradient position
};

// The wrapper of the running (or last) minimisation; released at exit.
extern std::shared_ptr<func_with_elimination> lbfgs_func_;

// The failure codes of lbfgs_solver.
namespace lbfgs_code {
constexpr int misfit = 1;      // the energy, X or a held variable do not fit
constexpr int no_pattern = 1;  // the energy gives no value or gradient pattern
constexpr int not_finite = 1;  // the energy or its gradient is not finite
constexpr int failed = 1;      // the optimiser fails
}  // namespace lbfgs_code

// Minimises f over X (nx(f) values in storage order; start in, result out),
// holding zero_vars at 0. Options "epsg", "epsf", "epsx" (default 1e-8) and
// "maxits" (default 200), each under ".value". Returns 0, or 1 (after one
// error line) when the input is unusable, ALGLIB refuses it or the energy
// becomes infinite or NaN. With no free variable X becomes all zeros.
int lbfgs_solver(const boost::property_tree::ptree& options, const std::shared_ptr<lbfgs_energy>& f,
                 const std::vector<size_t>& zero_vars, pelmora::matrix::matrix<double>& X);

// The callback handed to ALGLIB: value and reduced gradient at the reduced x.
void lbfgs_function_grad(const alglib::real_1d_array& x, double& value, alglib::real_1d_array& gradient, void* ptr);

}  // namespace tolv::morse
