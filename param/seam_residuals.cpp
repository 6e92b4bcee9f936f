/*
 * Constructors of three residual terms: linear_cons_func counts its row entries for jac_nnz, and
 * the two transition terms look up the rotation of turn k once, so values and jacobian read only
 * stored coefficients.
 */
#include "param/seam_residuals.hpp"

#include <Eigen/Core>

#include "frame/surface_jump_type.hpp"

namespace tolv {
namespace morse {

// num_rows_ reads rows before rows_ takes it over only because num_rows_ is declared first, and
// members initialise in declaration order.
linear_cons_func::linear_cons_func(size_t n_x, std::vector<row_type> rows, std::vector<double> b, bool compatible)
    : residual_func(n_x),
      num_rows_(rows.size()),
      num_nnz_(0),
      rows_(std::move(rows)),
      b_(std::move(b)),
      compatible_(compatible)
{
  for (const auto& r : rows_) num_nnz_ += r.size();
}

transition_func::transition_func(size_t n_x, const cut_edge* edge, size_t k, double w)
    : residual_func(n_x), edge_(edge), k_(k), w_(w)
{
  Eigen::MatrixXd R;
  // Copied column-major, so R_[j] = R(j % 2, j / 2); when the lookup returns nonzero, R_ keeps its
  // zeros.
  if (surf_frame::quad_surf_jump::rot(k_, R) == 0)
    for (int j = 0; j < 4; ++j) R_[j] = R(j % 2, j / 2);
}

trans_func_with_T::trans_func_with_T(size_t n_x, size_t k, const pelmora::matrix::matrix<double>& T, size_t a, size_t b)
    : residual_func(n_x), k_(k), T_(2, 1), a_(a), b_(b)
{
  // A shorter T counts as zero in its missing rows.
  for (size_t r = 0; r < 2; ++r) T_(r) = r < size_t(T.size()) ? T(r) : 0.0;
  surf_frame::quad_surf_jump::rot(k_, R_);
}

}  // namespace morse
}  // namespace tolv
