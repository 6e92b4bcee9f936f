/*
 * Adapts two callbacks to the math_func interface. Order 0 is dense and adds one value per row,
 * and order 1 uses the listed (row, column) pairs as its sparse pattern unless dense_jacobian is
 * set. eval has a callback fill a local array and then adds each entry into the sink at the row
 * that sink.row maps, so the sink's row offset applies. Other orders add nothing.
 */
#pragma once
// A residual function written out in the test: nf rows over nx variables, a
// listed Jacobian structure and two callbacks for the values and the Jacobian
// entries (in structure order). With `dense_jacobian` it reports a dense
// Jacobian instead.
#include "tools/solver/math_func.hpp"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tess_test {

class coded_residual : public qorin::math_func::math_func_t<double, int> {
 public:
  using values_fn = std::function<void(const double* x, double* F)>;
  using jacobian_fn = std::function<void(const double* x, double* values)>;

  coded_residual(size_t n_x, size_t n_f, std::vector<std::pair<int, int>> structure, values_fn values,
                 jacobian_fn jacobian)
      : nx_(n_x), nf_(n_f), structure_(std::move(structure)), values_(std::move(values)), jacobian_(std::move(jacobian))
  {}

  size_t nx() const override { return nx_; }
  size_t nf() const override { return nf_; }
  size_t nnz(size_t order) const override
  {
    // Only order 1 without dense_jacobian has a sparse count, the structure length; every other
    // order reports NNZ_DENSE.
    return order == 1 && !dense_jacobian ? structure_.size() : qorin::math_func::NNZ_DENSE;
  }
  int eval(size_t order, const double* x, const qorin::math_func::coo2val_t<double, int>& sink,
           qorin::math_func::func_ctx*) const override
  {
    if (order == 0) {
      std::vector<double> F(nf_, 0.0);
      values_(x, F.data());
      for (size_t r = 0; r < nf_; ++r) {
        const int t[1] = {sink.row(static_cast<int64_t>(r))};
        sink.add(t, F[r]);
      }
    } else if (order == 1) {
      // The jacobian callback writes v[k] for structure_[k], so it must fill exactly
      // structure_.size() values in that order.
      std::vector<double> v(structure_.size(), 0.0);
      jacobian_(x, v.data());
      for (size_t k = 0; k < structure_.size(); ++k) {
        const int t[2] = {sink.row(structure_[k].first), structure_[k].second};
        sink.add(t, v[k]);
      }
    }
    return 0;
  }
  int patt(size_t order, qorin::math_func::coo_set<int>& set, const qorin::math_func::coo_l2g& l2g,
           qorin::math_func::func_ctx*) const override
  {
    // Dense orders append no tuples, matching nnz reporting NNZ_DENSE for them.
    if (order != 1 || dense_jacobian) return 0;
    for (const auto& [r, c] : structure_) {
      // Rows shift by l2g.offset so the function can sit below other rows; columns stay as listed.
      const int t[2] = {static_cast<int>(r + l2g.offset), c};
      set.add(t);
    }
    return 0;
  }

  bool dense_jacobian = false;

 private:
  size_t nx_, nf_;
  std::vector<std::pair<int, int>> structure_;
  values_fn values_;
  jacobian_fn jacobian_;
};

template <class... A>
std::shared_ptr<qorin::math_func::math_func_t<double, int>> make_coded(A&&... a)
{
  return std::make_shared<coded_residual>(std::forward<A>(a)...);
}

}  // namespace tess_test
