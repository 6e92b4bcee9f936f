#include "tools/velk/newton_solver.hpp"

#include "tools/velk/varnel_loader.hpp"
#include "tools/solver/cholmod_factor.hpp"

#include <Eigen/SparseCholesky>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Conjugate gradients stop when the squared residual falls below this
// share of the right-hand side's.
constexpr double residual_share = 1e-24;

}  // namespace

namespace velk {

namespace {

// Sparse Cholesky, analysed once per run (CHOLMOD, the ordering needing the
// least work; where its supernodes would be small, Eigen's simplicial LL^T
// with AMD instead) and refactorised when the matrix changes. When only the
// damping changes (an energy with a constant Hessian), the factor of the
// earlier damping preconditions conjugate gradients on the new system: the
// preconditioned matrix's eigenvalues (h + lambda) / (h + lambda_factor)
// then lie between the two dampings' ratio and 1, and a few solves with the
// factor replace a new factorisation, to rounding.
class cholesky_solver : public newton_solver {
 public:
  explicit cholesky_solver(int group) : group_(group) {}
  const char* name() const override { return "in-process sparse Cholesky"; }
  double initial_damping() const override { return 1e-8; }
  double least_damping() const override { return 1e-12; }

  result solve(const sym_csr& H, double lambda, const std::vector<double>& rhs, std::vector<double>& p) override
  {
    // The factor is of the matrix whose values hash to factor_values_.
    const uint64_t values = hash_values(H.values);
    const bool same_matrix = factorised_ && values == factor_values_;
    if (same_matrix && lambda == factor_shift_) return back_substitute(rhs, p);
    if (same_matrix && close_damping(lambda) && shifted_cg(H, lambda, rhs, p)) return solved;

    // The rows of the symmetric H are the columns of a column-major matrix,
    // read in place; the factorisation reads its lower triangle.
    const tolv::solver::cholmod_llt::columns_view view{H.n, H.offsets.data(), H.columns.data(), H.values.data()};
    if (!analysed_) {
      if (group_ > 1) {
        std::vector<int> group(static_cast<size_t>(H.n));
        for (int j = 0; j < H.n; ++j) group[static_cast<size_t>(j)] = j / group_;
        llt_.group_columns(std::move(group));
      }
      if (llt_.analyse(view) != 0) return failed;
      llt_.group_columns({});
      // Small supernodes: Eigen's simplicial factorisation is the faster. It
      // reads a matrix of its own.
      simplicial_ = !llt_.supernodal();
      if (simplicial_) {
        A_.resize(H.n, H.n);
        A_.resizeNonZeros(static_cast<Eigen::Index>(H.columns.size()));
        std::copy(H.offsets.begin(), H.offsets.end(), A_.outerIndexPtr());
        std::copy(H.columns.begin(), H.columns.end(), A_.innerIndexPtr());
        simplicial_llt_.analyzePattern(A_);
      }
      analysed_ = true;
    }
    factorised_ = false;
    const int rc = factorise(view, lambda);
    if (rc == tolv::solver::cholmod_code::failed) return failed;
    if (rc == tolv::solver::cholmod_code::not_positive_definite) return not_positive;
    factorised_ = true;
    factor_shift_ = lambda;
    factor_values_ = values;
    return back_substitute(rhs, p);
  }

 private:
  // Conjugate gradients are tried for dampings within this factor of the
  // factorised one; they give up (and the matrix is factorised) after
  // max_cg_steps solves with the factor.
  static constexpr double cg_damping_ratio = 10.0;
  static constexpr int max_cg_steps = 50;

  bool close_damping(double lambda) const
  {
    return lambda > 0.0 && factor_shift_ > 0.0 && lambda <= cg_damping_ratio * factor_shift_ &&
           factor_shift_ <= cg_damping_ratio * lambda;
  }

  // Factorises H + lambda I: 0, 1 not positive definite, 2 failed.
  int factorise(const tolv::solver::cholmod_llt::columns_view& H, double lambda)
  {
    if (!simplicial_) return llt_.refactorize(H, lambda);
    std::copy(H.values, H.values + H.offsets[H.n], A_.valuePtr());
    simplicial_llt_.setShift(lambda);
    simplicial_llt_.factorize(A_);
    if (simplicial_llt_.info() == Eigen::NumericalIssue) return tolv::solver::cholmod_code::not_positive_definite;
    return simplicial_llt_.info() == Eigen::Success ? 0 : tolv::solver::cholmod_code::failed;
  }

  // x = factor^-1 b (n values each): 0, or 1 when the solve fails.
  int factor_solve(const double* b, double* x) const
  {
    if (!simplicial_) return llt_.solve(b, x);
    const Eigen::Index n = simplicial_llt_.rows();
    const Eigen::VectorXd y = simplicial_llt_.solve(Eigen::Map<const Eigen::VectorXd>(b, n));
    if (simplicial_llt_.info() != Eigen::Success || !y.allFinite()) return tolv::solver::cholmod_code::solve_failed;
    Eigen::Map<Eigen::VectorXd>(x, n) = y;
    return 0;
  }

  result back_substitute(const std::vector<double>& rhs, std::vector<double>& p) const
  {
    p.assign(rhs.size(), 0.0);
    return factor_solve(rhs.data(), p.data()) == 0 ? solved : failed;
  }

  // p = (H + lambda I)^-1 rhs by conjugate gradients preconditioned with the
  // factor of H + factor_shift_ I, to a residual of 1e-12 times rhs. False
  // when the damped matrix shows a direction of non-positive curvature or the
  // iteration does not get there.
  bool shifted_cg(const sym_csr& H, double lambda, const std::vector<double>& rhs, std::vector<double>& p) const
  {
    const size_t n = rhs.size();
    double rr = 0.0;
    for (double v : rhs) rr += v * v;
    const double target = residual_share * rr;
    p.assign(n, 0.0);
    std::vector<double> r = rhs, z(n), d(n), q(n);
    if (factor_solve(r.data(), z.data()) != 0) return false;
    d = z;
    double rz = dot(r, z);
    for (int step = 0; step < max_cg_steps; ++step) {
      multiply(H, lambda, d, q);
      const double dq = dot(d, q);
      if (!(dq > 0.0) || !(rz > 0.0)) return false;
      const double alpha = rz / dq;
      rr = 0.0;
      for (size_t i = 0; i < n; ++i) {
        p[i] += alpha * d[i];
        r[i] -= alpha * q[i];
        rr += r[i] * r[i];
      }
      if (rr <= target) return all_finite(p);
      if (factor_solve(r.data(), z.data()) != 0) return false;
      const double rz_next = dot(r, z);
      const double beta = rz_next / rz;
      rz = rz_next;
      for (size_t i = 0; i < n; ++i) d[i] = z[i] + beta * d[i];
    }
    return false;
  }

  // q = (H + lambda I) d, each row summed in column order. A lower-stored H
  // gives the same sums: sweeping its columns in order, row i gets its
  // entries left of the diagonal added in column order before column i ends
  // its sum.
  static void multiply(const sym_csr& H, double lambda, const std::vector<double>& d, std::vector<double>& q)
  {
    if (H.lower) {
      for (int i = 0; i < H.n; ++i) q[static_cast<size_t>(i)] = lambda * d[static_cast<size_t>(i)];
      for (int c = 0; c < H.n; ++c) {
        const size_t col = static_cast<size_t>(c);
        double s = q[col];
        for (int k = H.offsets[c]; k < H.offsets[c + 1]; ++k)
          s += H.values[static_cast<size_t>(k)] * d[static_cast<size_t>(H.columns[static_cast<size_t>(k)])];
        q[col] = s;
        for (int k = H.offsets[c] + 1; k < H.offsets[c + 1]; ++k)
          q[static_cast<size_t>(H.columns[static_cast<size_t>(k)])] += H.values[static_cast<size_t>(k)] * d[col];
      }
      return;
    }
    for (int i = 0; i < H.n; ++i) {
      double s = lambda * d[static_cast<size_t>(i)];
      for (int k = H.offsets[i]; k < H.offsets[i + 1]; ++k)
        s += H.values[static_cast<size_t>(k)] * d[static_cast<size_t>(H.columns[static_cast<size_t>(k)])];
      q[static_cast<size_t>(i)] = s;
    }
  }

  // A 64-bit hash of the values' bits, each word mixed in full: tells a new
  // matrix from the factorised one without keeping a copy of it.
  static uint64_t hash_values(const std::vector<double>& v)
  {
    auto mix = [](uint64_t z) {
      z ^= z >> 33;
      z *= 0xff51afd7ed558ccdULL;
      z ^= z >> 33;
      z *= 0xc4ceb9fe1a85ec53ULL;
      return z ^ (z >> 33);
    };
    uint64_t h = mix(v.size());
    for (double x : v) {
      uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      h = mix(h ^ mix(bits + 0x9e3779b97f4a7c15ULL));
    }
    return h;
  }

  static double dot(const std::vector<double>& a, const std::vector<double>& b)
  {
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
  }

  static bool all_finite(const std::vector<double>& v)
  {
    for (double x : v)
      if (!std::isfinite(x)) return false;
    return true;
  }

  int group_ = 1;  // unknowns per group
  bool analysed_ = false;
  bool factorised_ = false;  // the factor of the matrix hashed to factor_values_ + factor_shift_ I
  double factor_shift_ = 0.0;
  uint64_t factor_values_ = 0;
  bool simplicial_ = false;                     // factorised by simplicial_llt_, else by llt_
  tolv::solver::cholmod_llt::sparse_matrix A_;  // simplicial_llt_'s copy of the matrix
  tolv::solver::cholmod_llt llt_{tolv::solver::cholmod_llt::ordering::least_work};
  Eigen::SimplicialLLT<tolv::solver::cholmod_llt::sparse_matrix, Eigen::Lower, Eigen::AMDOrdering<int>> simplicial_llt_;
};

// H + lambda I with both triangles in compressed rows.
void damped_both_triangles(const sym_csr& H, double lambda, std::vector<int>& offsets, std::vector<int>& columns,
                           std::vector<double>& values)
{
  if (!H.lower) {
    offsets = H.offsets;
    columns = H.columns;
    values = H.values;
    for (int i = 0; i < H.n; ++i) values[static_cast<size_t>(H.diagonal[i])] += lambda;
    return;
  }
  // Row i: its entries left of the diagonal (from the columns before i, in
  // column order), then column i.
  const size_t n = static_cast<size_t>(H.n);
  offsets.assign(n + 1, 0);
  for (size_t c = 0; c < n; ++c) {
    offsets[c + 1] += H.offsets[c + 1] - H.offsets[c];
    for (int k = H.offsets[c] + 1; k < H.offsets[c + 1]; ++k)
      ++offsets[static_cast<size_t>(H.columns[static_cast<size_t>(k)]) + 1];
  }
  for (size_t i = 0; i < n; ++i) offsets[i + 1] += offsets[i];
  columns.resize(static_cast<size_t>(offsets[n]));
  values.resize(columns.size());
  std::vector<int> next(offsets.begin(), offsets.end() - 1);
  for (size_t c = 0; c < n; ++c) {
    for (int k = H.offsets[c]; k < H.offsets[c + 1]; ++k) {
      const size_t at = static_cast<size_t>(next[c]++);
      columns[at] = H.columns[static_cast<size_t>(k)];
      values[at] = H.values[static_cast<size_t>(k)];
      if (k == H.offsets[c]) values[at] += lambda;
    }
    for (int k = H.offsets[c] + 1; k < H.offsets[c + 1]; ++k) {
      const size_t at = static_cast<size_t>(next[static_cast<size_t>(H.columns[static_cast<size_t>(k)])]++);
      columns[at] = static_cast<int>(c);
      values[at] = H.values[static_cast<size_t>(k)];
    }
  }
}

// One plug-in solver object per Newton matrix: the plug-in uses the arrays in
// place and builds its preconditioner once, so every damped matrix gets its
// own values array and solver, and the solver is deleted before the array.
class varnel_solver : public newton_solver {
 public:
  varnel_solver(const varnel_plugin& plugin, std::string preconditioner)
      : plugin_(plugin), preconditioner_(std::move(preconditioner))
  {}
  const char* name() const override { return "PETsc conjugate gradients (varnel plug-in)"; }
  double initial_damping() const override { return 1e-4; }
  double least_damping() const override { return 1e-7; }

  result solve(const sym_csr& H, double lambda, const std::vector<double>& rhs, std::vector<double>& p) override
  {
    // The plug-in reads both triangles by rows.
    std::vector<int> offsets, columns;
    std::vector<double> values;
    damped_both_triangles(H, lambda, offsets, columns, values);
    std::unique_ptr<PETsc_CG> cg(
        plugin_.create_cg(values.data(), columns.data(), offsets.data(), nullptr, H.n, H.n, preconditioner_.c_str()));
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

std::unique_ptr<newton_solver> make_cholesky_solver(int group) { return std::make_unique<cholesky_solver>(group); }

std::unique_ptr<newton_solver> make_varnel_solver(const std::string& preconditioner, std::string& why)
{
  const varnel_plugin* plugin = load_varnel(why);
  if (!plugin) return nullptr;
  return std::make_unique<varnel_solver>(*plugin, preconditioner);
}

}  // namespace velk
