/*
 * Rebuilds a frame for each face from per-vertex (u, v). Every face is fitted on its own into a
 * chart, and its frame is the mesh's edge vectors mapped through the inverse of the chart's edge
 * matrix. local_reconstruction checks the inputs and builds the classification, edge offsets and
 * transitions. It then fits each face, flags the faces whose fit fails, and gives faces with flat
 * charts their two sides as the frame. cal_ff_with_param does the same frame step from an existing
 * cut mesh. The outputs are replaced only on success.
 */
#include "param/local_reconstruction.hpp"

#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

#include "geometry/planar_tests.hpp"
#include "param/best_face_uv.hpp"
#include "psi/msc_rot.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

// The frame's two columns are E times the inverse of P, where E holds the sides x1-x0 and x2-x0
// and P holds p1-p0 and p2-p0. For example, p0=(0,0), p1=(2,0) and p2=(0,1) give P=diag(2,1), so
// out's first column is (x1-x0)/2 and its second is x2-x0.
void cal_face_ff_with_param(const double* p0, const double* p1, const double* p2, const double* x0, const double* x1,
                            const double* x2, double* out)
{
  dmat J(2, 2);
  J(0) = p1[0] - p0[0];
  J(1) = p1[1] - p0[1];
  J(2) = p2[0] - p0[0];
  J(3) = p2[1] - p0[1];
  // The inverse leaves J as it was on failure: the fallback is set here.
  if (matrix_2x2_inv(J, tolv::round_off_tolerance) != 0) {
    std::cout << "-- [ WARNING ] invalid inverse in cal ff." << std::endl;
    J(0) = 1.0;
    J(1) = 0.0;
    J(2) = 0.0;
    J(3) = 1.0;
  }
  for (int r = 0; r < 3; ++r) {
    const double e0 = x1[r] - x0[r], e1 = x2[r] - x0[r];
    out[r] = e0 * J(0) + e1 * J(1);
    out[3 + r] = e0 * J(2) + e1 * J(3);
  }
}

int cal_ff_with_param(const dmat& V, const idmat& F, const dmat& cut_uv, const idmat& cut_faces, dmat& frames)
{
  // F is read as three vertex ids per face, and the two sizes are derived from the element counts.
  const size_t nf = static_cast<size_t>(F.size()) / 3, nv = static_cast<size_t>(V.size()) / 3;
  const size_t nc = static_cast<size_t>(cut_uv.size()) / 2;
  bool fits = V.rows() == 3 && cut_uv.rows() == 2 && static_cast<size_t>(cut_faces.size()) == 3 * nf;
  // Every vertex and cut-vertex id is checked before the loop below turns it into a pointer.
  for (size_t i = 0; fits && i < 3 * nf; ++i) fits = F(i) < nv && cut_faces(i) < nc;
  if (!fits) {
    std::cerr << "-- [ ERROR ] cal ff with param: the cut mesh does not fit the mesh." << std::endl;
    return reconstruction_code::misfit;
  }
  frames.resize(6, static_cast<int64_t>(nf));
  const double* uv = cut_uv.data();
  const double* x = V.data();
  for (size_t i = 0; i < nf; ++i)
    cal_face_ff_with_param(uv + 2 * cut_faces(3 * i), uv + 2 * cut_faces(3 * i + 1), uv + 2 * cut_faces(3 * i + 2),
                           x + 3 * F(3 * i), x + 3 * F(3 * i + 1), x + 3 * F(3 * i + 2), frames.data() + 6 * i);
  return 0;
}

int local_reconstruction(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_edges,
                         const dmat& ff, const dmat& uv, dmat& local_uv, dmat& param_ff, dmat& sing_flag)
{
  // The outputs are written only at the end, so any early return leaves them as they were.
  const size_t nf = mesh.faces_num, nv = mesh.verts_num;
  // The fits read uv and ff column by column without checks.
  if (uv.rows() != 2 || static_cast<size_t>(uv.cols()) != nv || ff.rows() != 6 ||
      static_cast<size_t>(ff.cols()) != nf) {
    std::cerr << "-- [ ERROR ] local reconstruction: uv must be 2 x " << nv << " and ff 6 x " << nf << ", not "
              << uv.rows() << " x " << uv.cols() << " and " << ff.rows() << " x " << ff.cols() << "." << std::endl;
    return reconstruction_code::inputs;
  }
  // first_unplaceable gives an index into uv's storage, which holds two values per vertex, so
  // halving it names the vertex.
  const int64_t bad = first_unplaceable(uv);
  if (bad >= 0) {
    std::cerr << "-- [ ERROR ] local reconstruction: uv of vertex " << bad / 2 << " is not a finite number below 2^30."
              << std::endl;
    return reconstruction_code::inputs;
  }
  std::vector<char> edge_type, vert_type;
  idmat J;
  vert_face_align vf_ref;
  if (cal_base_data(pt, mesh, feature_edges, ff, edge_type, vert_type, J, vf_ref) != 0)
    return reconstruction_code::base_data;
  dmat duv;
  std::vector<size_t> ref_halfedges;
  if (build_edges_duv(mesh, J, edge_type, ff, duv, ref_halfedges) != 0) return reconstruction_code::edge_offsets;
  {
    // Only the status matters: it fails when vf_ref lacks a (vertex, face)
    // key, which the per-face fits would meet too.
    dmat edge_rot;
    if (build_edges_rot(mesh, duv, ref_halfedges, vf_ref, edge_rot) != 0) return reconstruction_code::edge_transitions;
  }

  // fitted_uv holds one 2 x 3 chart per face, six values in a row; flags gets 1.0 where the face's
  // fit failed.
  dmat fitted_uv(2, static_cast<int64_t>(3 * nf)), frames(6, static_cast<int64_t>(nf)),
      flags(static_cast<int64_t>(nf), 1);
  for (double& s : flags) s = 0.0;
  const idmat& F = *mesh.faces;
  const double* x = mesh.verts->data();
  dmat m;
  std::vector<rt_type> records;
  std::vector<char> flat(nf, 0);  // a fitted chart of (nearly) zero area: no frame can come from it
  size_t flat_count = 0, first_flat = 0;
  for (size_t i = 0; i < nf; ++i) {
    m.resize(2, 3);
    for (double& e : m) e = 0.0;
    records.clear();
    // A failed fit is only flagged: the face keeps whatever m holds, which is zero where the fit
    // wrote nothing, and then it counts as flat.
    if (cal_best_face_uv(mesh, uv, i, duv, ref_halfedges, J, vf_ref, m, records) != 0) {
      std::cout << "-- Find a singular triangle face: " << i << std::endl;
      flags(static_cast<int64_t>(i)) = 1.0;
    }
    double* out = fitted_uv.data() + 6 * i;
    for (size_t k = 0; k < 6; ++k) out[k] = m(k);
    // The test of cal_face_ff_with_param's inverse.
    const double det = (out[2] - out[0]) * (out[5] - out[1]) - (out[3] - out[1]) * (out[4] - out[0]);
    // Written negated so that a NaN determinant also counts as flat, which is the same test that
    // makes matrix_2x2_inv fail.
    if (!(std::fabs(det) >= tolv::round_off_tolerance)) {
      flat[i] = 1;
      if (flat_count++ == 0) first_flat = i;
    }
  }
  // (u, v) that give no face a chart (all equal, for instance) carry no
  // parameterisation at all: refused, rather than a cut mesh at one point.
  if (nf > 0 && flat_count == nf) {
    std::cerr << "-- [ ERROR ] local reconstruction: no face has a chart of non-zero area in the (u, v); face "
              << first_flat << " is the first of " << flat_count << " of " << nf << " faces." << std::endl;
    return reconstruction_code::no_chart;
  }
  // Only runs once at least one face has a usable chart; the flat ones take the identity fallback
  // computed directly.
  for (size_t i = 0; i < nf; ++i) {
    const double* p = fitted_uv.data() + 6 * i;
    const double *x0 = x + 3 * F(3 * i), *x1 = x + 3 * F(3 * i + 1), *x2 = x + 3 * F(3 * i + 2);
    double* out = frames.data() + 6 * i;
    if (!flat[i]) {
      cal_face_ff_with_param(p, p + 2, p + 4, x0, x1, x2, out);
      continue;
    }
    // cal_face_ff_with_param's fallback, counted in one line below.
    for (int r = 0; r < 3; ++r) {
      out[r] = x1[r] - x0[r];
      out[3 + r] = x2[r] - x0[r];
    }
  }
  // The flat faces are reported in one line, rather than a warning per face from
  // cal_face_ff_with_param.
  if (flat_count > 0) {
    std::cerr << "-- [ WARNING ] local reconstruction: the fitted chart of face " << first_flat
              << " has (nearly) zero area, its frame is its two sides; " << flat_count << " of " << nf
              << " faces are such." << std::endl;
  }
  local_uv = std::move(fitted_uv);
  param_ff = std::move(frames);
  sing_flag = std::move(flags);
  return 0;
}

}  // namespace morse
}  // namespace tolv
