#pragma once
// A test function whose pattern of one order is a given list of tuples: it
// reports `reported_nnz` for that order (default: the list length), appends
// the listed tuples and adds `value` (default 1) at each of them; every
// order's eval returns `eval_status`.
#include "tools/solver/math_func.hpp"

#include <vector>

namespace tess_test {

class listed_func : public qorin::math_func::math_func_t<double, int> {
 public:
  listed_func(size_t n_f, size_t n_x, size_t order, std::vector<int> flat_tuples)
      : nf_(n_f), nx_(n_x), order_(order), tuples_(std::move(flat_tuples)), nnz_(tuples_.size() / (order + 1))
  {}
  size_t nx() const override { return nx_; }
  size_t nf() const override { return nf_; }
  size_t nnz(size_t order) const override { return order == order_ ? nnz_ : qorin::math_func::NNZ_DENSE; }
  int eval(size_t order, const double*, const qorin::math_func::coo2val_t<double, int>& sink,
           qorin::math_func::func_ctx*) const override
  {
    if (order == order_) {
      for (size_t i = 0; i < tuples_.size(); i += order_ + 1) {
        std::vector<int> t(tuples_.begin() + i, tuples_.begin() + i + order_ + 1);
        t[0] = sink.row(t[0]);
        sink.add(t.data(), value);
      }
    }
    return eval_status;
  }
  int patt(size_t order, qorin::math_func::coo_set<int>& set, const qorin::math_func::coo_l2g& l2g,
           qorin::math_func::func_ctx*) const override
  {
    if (order != order_) return 0;
    for (size_t i = 0; i < tuples_.size(); i += order_ + 1) {
      std::vector<int> t(tuples_.begin() + i, tuples_.begin() + i + order_ + 1);
      t[0] = static_cast<int>(t[0] + l2g.offset);
      set.add(t.data());
    }
    return patt_status;
  }

  size_t nf_, nx_, order_;
  std::vector<int> tuples_;
  size_t nnz_;
  double value = 1.0;
  int eval_status = 0, patt_status = 0;
};

}  // namespace tess_test
