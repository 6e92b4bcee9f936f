#include "tools/solver/cholmod_factor.hpp"

#include <Eigen/CholmodSupport>

#include <cmath>

namespace tolv::solver {

struct cholmod_llt::impl {
  Eigen::CholmodSupernodalLLT<sparse_matrix, Eigen::Lower> llt;
  bool analysed = false;
  bool factorised = false;
  size_t n = 0;
};

cholmod_llt::cholmod_llt() : impl_(std::make_unique<impl>())
{
  // CHOLMOD would print its own warning lines; callers report instead.
  impl_->llt.cholmod().print = 0;
}

cholmod_llt::~cholmod_llt() = default;

int cholmod_llt::factorize(const sparse_matrix& A, double shift)
{
  impl_->analysed = impl_->factorised = false;
  impl_->n = static_cast<size_t>(A.rows());
  if (impl_->n == 0) {  // nothing to factorise; CHOLMOD refuses an empty matrix
    impl_->analysed = impl_->factorised = true;
    return 0;
  }
  impl_->llt.analyzePattern(A);
  if (impl_->llt.cholmod().status < 0) return 2;
  impl_->analysed = true;
  return refactorize(A, shift);
}

int cholmod_llt::refactorize(const sparse_matrix& A, double shift)
{
  if (!impl_->analysed) return 2;
  if (impl_->n == 0) return 0;
  impl_->factorised = false;
  impl_->llt.setShift(shift);
  impl_->llt.factorize(A);
  if (impl_->llt.cholmod().status < 0) return 2;
  if (impl_->llt.info() != Eigen::Success) return 1;
  impl_->factorised = true;
  return 0;
}

int cholmod_llt::solve(const double* b, double* x) const
{
  if (!impl_->factorised) return 1;
  const Eigen::Index n = static_cast<Eigen::Index>(impl_->n);
  if (n == 0) return 0;
  Eigen::VectorXd y = impl_->llt.solve(Eigen::Map<const Eigen::VectorXd>(b, n));
  if (impl_->llt.info() != Eigen::Success || y.size() != n || !y.allFinite()) return 1;
  Eigen::Map<Eigen::VectorXd>(x, n) = y;
  return 0;
}

size_t cholmod_llt::size() const { return impl_->n; }

}  // namespace tolv::solver
