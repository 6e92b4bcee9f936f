/*
 * Builds a two-output function with one switchable fault, runs tess_test::fd_check on it at a
 * fixed point, and checks that the harness passes the correct function and names each fault in its
 * message.
 */
#include "tests/tools/solver/fd_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// f(x) = (x0 * x1, x1^2) with its Jacobian and Hessian, and one switchable
// fault at a time.
enum class fault { none, jacobian_value, missing_entry, sets_value, ignores_offset, fewer_tuples, hessian_value };

class product_func : public qorin::math_func::math_func_t<double, int> {
 public:
  explicit product_func(fault f) : fault_(f) {}
  size_t nx() const override { return 2; }
  size_t nf() const override { return 2; }
  // Order 0 reports a dense value pattern, while orders 1 and 2 each claim three tuples, which is
  // what patt appends when no fault is set.
  size_t nnz(size_t order) const override { return order == 0 ? qorin::math_func::NNZ_DENSE : 3; }
  int patt(size_t order, qorin::math_func::coo_set<int>& set, const qorin::math_func::coo_l2g& l2g,
           qorin::math_func::func_ctx*) const override
  {
    // Rows are shifted by l2g.offset so the function can sit at any row block of a larger system.
    const int r0 = int(l2g.offset), r1 = int(l2g.offset) + 1;
    if (order == 1) {
      const int t[3][2] = {{r0, 0}, {r0, 1}, {r1, 1}};
      for (int e = 0; e < 3; ++e)
        if (!(fault_ == fault::fewer_tuples && e == 2)) set.add(t[e]);
    } else if (order == 2) {
      const int t[3][3] = {{r0, 0, 1}, {r0, 1, 0}, {r1, 1, 1}};
      for (const auto& e : t) set.add(e);
    }
    return 0;
  }
  int eval(size_t order, const double* x, const qorin::math_func::coo2val_t<double, int>& sink,
           qorin::math_func::func_ctx*) const override
  {
    // With ignores_offset, the function writes to rows 0 and 1 whatever row the sink gives, which
    // the harness reports as the offset not being honoured.
    const int r0 = fault_ == fault::ignores_offset ? 0 : sink.row(0), r1 = r0 + 1;
    if (order == 0) {
      const int t0[1] = {r0}, t1[1] = {r1};
      if (fault_ == fault::sets_value) {
        // With sets_value, the slot is assigned instead of accumulated, so anything already stored
        // there is overwritten.
        sink.val[(*sink.pat)(t0)] = x[0] * x[1];
      } else {
        sink.add(t0, x[0] * x[1]);
      }
      sink.add(t1, x[1] * x[1]);
    } else if (order == 1) {
      const int a[2] = {r0, 0}, b[2] = {r0, 1}, c[2] = {r1, 1};
      sink.add(a, x[1]);
      if (fault_ != fault::missing_entry) sink.add(b, x[0]);
      // The jacobian_value fault gives x1 instead of 2 x1 for the derivative of x1^2, so at x1 =
      // -1.3 the entry is -1.3 instead of -2.6.
      sink.add(c, fault_ == fault::jacobian_value ? x[1] : 2 * x[1]);
    } else if (order == 2) {
      const int a[3] = {r0, 0, 1}, b[3] = {r0, 1, 0}, c[3] = {r1, 1, 1};
      sink.add(a, 1.0);
      sink.add(b, 1.0);
      sink.add(c, fault_ == fault::hessian_value ? 1.0 : 2.0);
    }
    return 0;
  }

 private:
  fault fault_;
};

// The harness passes a correct function and names each kind of fault.
TEST(FiniteDifferenceCheck, CatchesFaults)
{
  struct fault_case {
    fault f;
    std::string expected;  // part of the message; empty: passes
  };
  const std::vector<fault_case> cases = {
      {fault::none, ""},
      {fault::jacobian_value, "J(1, 1)"},
      {fault::missing_entry, "J(0, 1) = 0"},
      {fault::sets_value, "sets its slots"},
      {fault::ignores_offset, "row offset not honoured"},
      {fault::fewer_tuples, "nnz gives 3 tuples, patt appended 2"},
      {fault::hessian_value, "H(1; 1, 1) = 1"},
  };
  // At this point every Jacobian entry is nonzero (-1.3, 0.7, -2.6), so an entry left out differs
  // from its finite difference.
  const std::vector<double> x = {0.7, -1.3};
  for (const auto& c : cases) {
    const product_func f(c.f);
    const auto r = tess_test::fd_check(f, x);
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(r.ok, c.expected.empty()) << r.message;
    if (!c.expected.empty()) {
      EXPECT_NE(r.message.find(c.expected), std::string::npos) << r.message;
    }
  }
}

}  // namespace
