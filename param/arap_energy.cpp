/*
 * Builds the as-rigid-as-possible energy of a cut-mesh parameterisation in two steps.
 * calculate_deform_mat_with_metric turns each face's metric frame A and basis B into a 2 x 2
 * matrix D and an inverse chart Q. build_arap_energy then wraps one arap_func for each face with a
 * nonzero D and sums their squares. D is the only link between the two steps: a face whose chart
 * is singular keeps an all-zero column, and that zero column is what makes the energy leave the
 * face out. Both functions check shapes against the face count before reading any data.
 */
#include "param/arap_energy.hpp"

#include <cmath>
#include <iostream>

#include "geometry/matrix_opt.hpp"
#include "matrix/matrix_expression.hpp"
#include "param/rotation_residuals.hpp"
#include "tools/solver/func_builders.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

namespace {

typedef function::base_qorin_func_opt<double, int> opt;

// mesh.faces holds three vertex ids per face, so 12 ids give 4 faces; a null faces pointer gives
// 0.
size_t face_count(const tri_mesh& mesh) { return mesh.faces ? size_t(mesh.faces->size()) / 3 : 0; }

// Bᵀ C for two 3 x 2 column-major matrices: a 2 x 2 column-major.
void transposed_product(const double* B, const double* C, double* out)
{
  for (size_t c = 0; c < 2; ++c)
    for (size_t r = 0; r < 2; ++r)
      out[r + 2 * c] = B[3 * r] * C[3 * c] + B[3 * r + 1] * C[3 * c + 1] + B[3 * r + 2] * C[3 * c + 2];
}

}  // namespace

int calculate_deform_mat_with_metric(const tri_mesh& mesh, const dmat& A, const dmat& B, dmat& Q, dmat& D)
{
  const size_t nf = face_count(mesh);
  // With nf = 0, A and B must be 6 x 0 and the loop below does nothing.
  if (A.rows() != 6 || B.rows() != 6 || size_t(A.cols()) != nf || size_t(B.cols()) != nf) {
    std::cerr << "-- [ ERROR ] deformation matrices: the metric and basis must be 6 x " << nf << std::endl;
    return arap_code::misfit;
  }
  Q.resize(4, pelmora::matrix::size_type(nf));
  D.resize(4, pelmora::matrix::size_type(nf));
  // The zero fill matters because faces skipped at the singularity test keep Q = D = 0, which
  // build_arap_energy reads as "leave the face out".
  std::fill(Q.begin(), Q.end(), 0.0);
  std::fill(D.begin(), D.end(), 0.0);
  const double* V = mesh.verts->data();
  const size_t* faces = mesh.faces->data();
  for (size_t f = 0; f < nf; ++f) {
    const size_t* p = faces + 3 * f;
    double E[6];
    for (size_t j = 0; j < 3; ++j) {
      // E is stored column-major as 3 x 2, the same layout as Af and Bf, so transposed_product can
      // take it directly.
      E[j] = V[3 * p[1] + j] - V[3 * p[0] + j];
      E[3 + j] = V[3 * p[2] + j] - V[3 * p[0] + j];
    }
    const double* Af = A.data() + 6 * f;
    const double* Bf = B.data() + 6 * f;
    double M0[4];
    transposed_product(Bf, Af, M0);
    dmat S(2, 2);
    // M = Bᵀ A is column-major in M0, so M(r, 0) = M0[r] and M(r, 1) = M0[r + 2]; the loop forms S
    // = M Mᵀ.
    for (size_t c = 0; c < 2; ++c)
      for (size_t r = 0; r < 2; ++r) S(r, c) = M0[r] * M0[c] + M0[r + 2] * M0[c + 2];  // M Mᵀ
    math::one_spd_sqrt(S);
    dmat P(2, 2);
    transposed_product(Bf, E, P.data());
    const double det = P(0, 0) * P(1, 1) - P(0, 1) * P(1, 0);
    const double norm2 = P(0, 0) * P(0, 0) + P(1, 0) * P(1, 0) + P(0, 1) * P(0, 1) + P(1, 1) * P(1, 1);
    // The test is relative to norm2, so scaling a face does not change its outcome; for example, P
    // = diag(1, 1e-13) gives det 1e-13 against norm2 ≈ 1 and is skipped. The negated form also
    // skips NaN values.
    if (!(norm2 > 0.0 && std::fabs(det) >= tolv::relative_round_off * norm2)) continue;
    pelmora::matrix::inv(P);
    double* q = Q.data() + 4 * f;
    double* d = D.data() + 4 * f;
    for (size_t k = 0; k < 4; ++k) q[k] = P(k);
    // D = P⁻¹ S, written column-major like Q.
    for (size_t c = 0; c < 2; ++c)
      for (size_t r = 0; r < 2; ++r) d[r + 2 * c] = P(r, 0) * S(0, c) + P(r, 1) * S(1, c);
  }
  return 0;
}

int build_arap_energy(size_t nx, const tri_mesh& mesh, const idmat& cut_faces, const dmat& D, lc_func_ptr& out)
{
  const size_t nf = face_count(mesh);
  if (size_t(cut_faces.size()) != 3 * nf || size_t(D.size()) != 4 * nf) {
    std::cerr << "-- [ ERROR ] as-rigid-as-possible energy: the cut faces and deformation matrices do not fit the "
              << nf << " faces" << std::endl;
    return arap_code::misfit;
  }
  auto terms = std::make_shared<lc_func_list>();
  double area = 0.0;
  size_t left_out = 0;
  for (size_t f = 0; f < nf; ++f) {
    const double* d = D.data() + 4 * f;
    // An exact-zero test matches the zero fill in calculate_deform_mat_with_metric.
    if (d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0 && d[3] == 0.0) {
      ++left_out;
      continue;
    }
    const double a = mesh.cal_face_area(f);
    // The weight is √a because the sum squares each term, which leaves a factor a. arap_func keeps
    // pointers into cut_faces and D, so both must outlive out.
    terms->emplace_back(new arap_func(nx, cut_faces.data() + 3 * f, d, std::sqrt(a)));
    area += a;
  }
  // The negated comparison also catches a NaN area.
  if (terms->empty() || !(area > 0.0)) {
    std::cerr << "-- [ ERROR ] as-rigid-as-possible energy: no face with a chart and a metric (" << left_out << " of "
              << nf << " left out)" << std::endl;
    return arap_code::no_face;
  }
  if (left_out > 0)
    std::cout << "-- [ WARNING ] as-rigid-as-possible energy: faces left out (singular chart or metric): " << left_out
              << std::endl;
  // out is written only here, so every failure above leaves it unchanged.
  opt::sumsqr(terms, out, 1.0 / std::sqrt(area));
  return 0;
}

}  // namespace morse
}  // namespace tolv
