#include "platform/velk/newton_solver.hpp"

#include "platform/velk/varnel_loader.hpp"
#include "tools/solver/cholmod_factor.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cmath>

namespace velk {

namespace {

class cholesky_solver : public newton_solver {
 public:
  const char* name() const override { return "in-process sparse Cholesky"; }

  result solve(const sym_csr& H, double lambda, const std::vector<double>& rhs, std::vector<double>& p) override
  {
    if (!analysed_) {
      // CHOLMOD reads the lower triangle of a column-major matrix: the rows of
      // the symmetric H are its columns.
      A_.resize(H.n, H.n);
      A_.resizeNonZeros(static_cast<Eigen::Index>(H.columns.size()));
      std::copy(H.offsets.begin(), H.offsets.end(), A_.outerIndexPtr());
      std::copy(H.columns.begin(), H.columns.end(), A_.innerIndexPtr());
    }
    std::copy(H.values.begin(), H.values.end(), A_.valuePtr());
    const int rc = analysed_ ? llt_.refactorize(A_, lambda) : llt_.factorize(A_, lambda);
    if (rc == 2) return failed;
    analysed_ = true;
    if (rc == 1) return not_positive;
    p.assign(rhs.size(), 0.0);
    return llt_.solve(rhs.data(), p.data()) == 0 ? solved : failed;
  }

 private:
  bool analysed_ = false;
  tolv::solver::cholmod_llt::sparse_matrix A_;
  tolv::solver::cholmod_llt llt_;
};

// One plug-in solver object per Newton matrix: the plug-in uses the arrays in
// place and builds its preconditioner once, so every damped matrix gets its
// own values array and solver, and the solver is deleted before the array.
class varnel_solver : public newton_solver {
 public:
  varnel_solver(const varnel_plugin& plugin, std::string preconditioner)
      : plugin_(plugin), preconditioner_(std::move(preconditioner))
  {
  }
  const char* name() const override { return "PETsc conjugate gradients (varnel plug-in)"; }

  result solve(const sym_csr& H, double lambda, const std::vector<double>& rhs, std::vector<double>& p) override
  {
    std::vector<double> values = H.values;
    for (int i = 0; i < H.n; ++i) values[static_cast<size_t>(H.diagonal[i])] += lambda;
    std::unique_ptr<PETsc_CG> cg(plugin_.create_cg(values.data(), H.columns.data(), H.offsets.data(), nullptr,
                                                   H.n, H.n, preconditioner_.c_str()));
    if (!cg) return failed;
    // The plug-in starts from x: start every solve from zero.
    p.assign(rhs.size(), 0.0);
    boost::property_tree::ptree options;
    const int rc = cg->solve(rhs.data(), p.data(), rhs.size(), options);
    cg.reset();
    if (rc != 0) return failed;
    for (double v : p)
      if (!std::isfinite(v)) return failed;
    return solved;
  }

 private:
  const varnel_plugin& plugin_;
  std::string preconditioner_;
};

}  // namespace

std::unique_ptr<newton_solver> make_cholesky_solver() { return std::make_unique<cholesky_solver>(); }

std::unique_ptr<newton_solver> make_varnel_solver(const std::string& preconditioner, std::string& why)
{
  const varnel_plugin* plugin = load_varnel(why);
  if (!plugin) return nullptr;
  return std::make_unique<varnel_solver>(*plugin, preconditioner);
}

}  // namespace velk
