/*
 * Supplies the Hessian of the quarter-turn penalty and the nearest-rotation step of the rigidity
 * term. quad_rot_func answers eval and patt itself only for order 2 and hands every other order to
 * residual_func. patt runs the same helper without a point, so its entries come in the same order
 * as eval's.
 */
#include "param/rotation_residuals.hpp"

#include <Eigen/SVD>

namespace tolv {
namespace morse {

namespace {
// The Hessian entries of quad_rot_func in its listed order: (2t, 2t),
// (2t, 2t + 1), (2t + 1, 2t), (2t + 1, 2t + 1).
template <class ADD>
void quad_rot_hessian(size_t t, const double* x, ADD&& add)
{
  // With x null (pattern only) the values are zero and only the indices matter.
  const double c = x ? x[2 * t] : 0.0, s = x ? x[2 * t + 1] : 0.0;
  const int i = 2 * int(t);
  // Second derivatives of c⁴ + s⁴ + 3c²s² − 2c² − 2s² + 1; the mixed entry is written twice to
  // fill both halves.
  add(i, i, 12.0 * c * c + 6.0 * s * s - 4.0);
  add(i, i + 1, 12.0 * c * s);
  add(i + 1, i, 12.0 * c * s);
  add(i + 1, i + 1, 12.0 * s * s + 6.0 * c * c - 4.0);
}
}  // namespace

int quad_rot_func::eval(size_t order, const double* x, const qorin::math_func::coo2val_t<double, int>& sink,
                        qorin::math_func::func_ctx* ctx) const
{
  if (order != 2) return residual_func::eval(order, x, sink, ctx);
  quad_rot_hessian(t_, x, [&](int a, int b, double v) {
    const int tuple[3] = {sink.row(0), a, b};
    sink.add(tuple, v);
  });
  return 0;
}

int quad_rot_func::patt(size_t order, qorin::math_func::coo_set<int>& set, const qorin::math_func::coo_l2g& l2g,
                        qorin::math_func::func_ctx* ctx) const
{
  if (order != 2) return residual_func::patt(order, set, l2g, ctx);
  quad_rot_hessian(t_, nullptr, [&](int a, int b, double) {
    const int tuple[3] = {static_cast<int>(l2g.offset), a, b};
    set.add(tuple);
  });
  return 0;
}

void arap_func::nearest_rotation(const double* F, double* R)
{
  const Eigen::Map<const Eigen::Matrix2d> M(F);
  Eigen::JacobiSVD<Eigen::Matrix2d> svd(M, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix2d Q = svd.matrixU() * svd.matrixV().transpose();
  // Negating one row flips the determinant's sign, so a reflection becomes a proper rotation with
  // determinant +1.
  if (Q(0, 0) * Q(1, 1) - Q(0, 1) * Q(1, 0) < 0.0) Q.row(0) *= -1.0;
  Eigen::Map<Eigen::Matrix2d> out(R);
  out = Q;
}

}  // namespace morse
}  // namespace tolv
