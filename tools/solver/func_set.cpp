/*
 * Each factory of func_set forwards its arguments unchanged to the constructor of the matching
 * residual type and returns the new heap object, which the caller owns. None checks dim, the
 * offsets or that nx covers the variables the residual reads.
 */
#include "tools/solver/func_set.hpp"

namespace tolv {
namespace function {

residual_base* func_set::A_minus_B(size_t nx, size_t dim, size_t a, size_t b, double w)
{
  return new A_minus_B_func(nx, dim, a, b, w);
}

residual_base* func_set::A_minus_R_B(size_t nx, size_t dim, const double* R, size_t a, size_t b, double w)
{
  return new A_minus_R_B_func(nx, dim, R, a, b, w);
}

residual_base* func_set::A_minus_R_B_with_wei(size_t nx, size_t dim, const double* R, size_t a, size_t b,
                                              const std::vector<double>& weights)
{
  // The weights are copied here, into four inline slots when there are at most four, so the
  // caller's vector need not outlive the object.
  return new A_minus_R_B_func_with_wei(nx, dim, R, a, b, weights);
}

residual_base* func_set::vec_unit(size_t nx, size_t dim, double c, size_t a)
{
  return new vec_unit_func(nx, dim, c, a);
}

residual_base* func_set::A_minus_C(size_t nx, size_t dim, const double* C, size_t a)
{
  return new A_minus_C_func(nx, dim, C, a);
}

residual_base* func_set::C_multiply_vert(size_t nx, const std::vector<double>& C, const std::vector<size_t>& ids)
{
  return new C_multiply_vert_func(nx, C, ids);
}

residual_base* func_set::fix(size_t nx, size_t i, double value, double w) { return new fix_func(nx, i, value, w); }

residual_base* func_set::x_minus_ay_SIG10(size_t nx, size_t i, size_t j, const std::vector<double>& c, double w)
{
  return new x_minus_ay_SIG10_func(nx, i, j, c, w);
}

}  // namespace function
}  // namespace tolv
