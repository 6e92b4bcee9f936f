#pragma once
// One weight per row of a function, for the least-squares solvers: held row
// by row, or as runs of consecutive rows that share one weight (a solver's
// energy made of a few terms, each weighted alike, needs no array as long as
// its rows).
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace tolv::solver {

class row_weights {
 public:
  // A weight for every row.
  row_weights(std::vector<double> each) : each_(std::move(each)) {}  // NOLINT(google-explicit-constructor)
  row_weights(std::initializer_list<double> each) : each_(each) {}   // NOLINT(google-explicit-constructor)
  // runs[i] = (rows, weight): that many rows, after those of the runs
  // before, weigh `weight`.
  static row_weights runs(const std::vector<std::pair<size_t, double>>& runs)
  {
    row_weights w;
    size_t end = 0;
    for (const auto& r : runs) {
      if (r.first == 0) continue;
      end += r.first;
      w.ends_.push_back(end);
      w.values_.push_back(r.second);
    }
    w.rows_ = end;
    return w;
  }

  size_t size() const { return ends_.empty() ? each_.size() : rows_; }
  // Row i's weight (i below size()).
  double operator[](size_t i) const
  {
    if (ends_.empty()) return each_[i];
    size_t r = 0;
    while (i >= ends_[r]) ++r;
    return values_[r];
  }

 private:
  row_weights() = default;

  std::vector<double> each_;
  std::vector<size_t> ends_;    // the runs' ends, rising
  std::vector<double> values_;  // and their weights
  size_t rows_ = 0;
};

}  // namespace tolv::solver
