#include "platform/velk/newton_solver.hpp"

#include "platform/velk/varnel_loader.hpp"

#include <Eigen/SparseCholesky>
#include <boost/property_tree/ptree.hpp>

#include <cmath>

namespace velk {

namespace {

// Sparse Cholesky (Eigen's simplicial LL^T with an AMD ordering), analysed
// once per run: single-threaded, so that it costs the same on a busy machine.
class cholesky_solver : public newton_solver {
 public:
  const char* name() const override { return "in-process sparse Cholesky"; }
  double initial_damping() const override { return 1e-8; }
  double least_damping() const override { return 1e-12; }

  result solve(const sym_csr& H, double lambda, const std::vector<double>& rhs, std::vector<double>& p) override
  {
    if (!analysed_) {
      // The rows of the symmetric H are the columns of a column-major matrix;
      // the factorisation reads its lower triangle.
      A_.resize(H.n, H.n);
      A_.resizeNonZeros(static_cast<Eigen::Index>(H.columns.size()));
      std::copy(H.offsets.begin(), H.offsets.end(), A_.outerIndexPtr());
      std::copy(H.columns.begin(), H.columns.end(), A_.innerIndexPtr());
      llt_.analyzePattern(A_);
      analysed_ = true;
    }
    std::copy(H.values.begin(), H.values.end(), A_.valuePtr());
    llt_.setShift(lambda);
    llt_.factorize(A_);
    if (llt_.info() == Eigen::NumericalIssue) return not_positive;
    if (llt_.info() != Eigen::Success) return failed;
    const Eigen::VectorXd x = llt_.solve(Eigen::Map<const Eigen::VectorXd>(rhs.data(), H.n));
    if (llt_.info() != Eigen::Success || !x.allFinite()) return failed;
    p.assign(x.data(), x.data() + x.size());
    return solved;
  }

 private:
  using sparse = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
  bool analysed_ = false;
  sparse A_;
  Eigen::SimplicialLLT<sparse, Eigen::Lower, Eigen::AMDOrdering<int>> llt_;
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
  double initial_damping() const override { return 1e-4; }
  double least_damping() const override { return 1e-7; }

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
