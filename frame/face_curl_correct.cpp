/*
 * Corrects a per-face frame field toward a curl-free gradient field by optimising one log size per
 * frame direction per face, with each face's directions kept fixed. curl_correct checks the input,
 * builds local frames and deformation matrices, and turns each frame into a gradient matrix. It
 * then splits that matrix in place into unit rows and log sizes, and derives curl constants and
 * neighbour variable indices from the unit rows. A curl residual, a pull toward the starting log
 * sizes and a Laplacian of the sizes are summed with weights 1, reg_wei and 100 and minimised over
 * a 2 x nf matrix. The optimised sizes rescale the unit rows, which are rebuilt into frames. The
 * steps share data only through the matrices curl_correct passes from one call to the next, so
 * their order matters.
 */
#include "frame/face_curl_correct.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "frame/curl_correct.hpp"
#include "frame/frame_gradient.hpp"
#include "frame/hedge_frame.hpp"
#include "frame/quad_rot.hpp"
#include "frame/surface_jump_type.hpp"
#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "platform/pelmora/options.hpp"
#include "tools/velk/optimize.hpp"
#include "tools/solver/func_builders.hpp"

namespace {

// A gradient row shorter than this has no size to take the log of.
constexpr double least_gradient = 1e-8;

}  // namespace

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;
namespace fg = frame_gradient;
// The builder type whose residual vectors, sums of squares and weighted sums make up the energies
// below.
typedef tolv::function::base_qorin_func_opt<double, int> opt;

namespace {

// Prints the extremes over every entry, so both directions of all faces are mixed; the values
// printed are log sizes. An empty matrix prints nothing.
void print_size_range(const dmat& sizes)
{
  if (sizes.size() == 0) return;
  const auto range = std::minmax_element(sizes.begin(), sizes.end());
  std::cout << "-- max size: " << *range.second << std::endl;
  std::cout << "-- min size: " << *range.first << std::endl;
}

}  // namespace

// Column f of grad holds the 2 x 2 block L^T F column-major, inverted in place. Frames and local
// frames are read 6 doubles per face, so face_ff must have 6 rows. The loop stops at the first
// singular face, leaving later columns unset.
int trans_ff_to_grad(const tri_mesh& mesh, const dmat& face_ff, const dmat& local_frames, dmat& grad)
{
  grad.resize(4, static_cast<long>(mesh.faces_num));
  dmat scratch(2, 2);
  for (size_t f = 0; f < mesh.faces_num; ++f) {
    double* A = grad.data() + 4 * f;
    fg::local_block(local_frames.data() + 6 * f, face_ff.data() + 6 * f, A);
    // An uninverted block would pass for a gradient: refuse the frame.
    if (!fg::invert(A, scratch)) {
      std::cerr << "-- [ ERROR ] the frame of face " << f << " is degenerate." << std::endl;
      return face_curl_code::singular_block;
    }
  }
  return 0;
}

// Row r of a column-major block is (G[r], G[r+2]). Example: rows (3, 4) and (0, 2) give t = 5 and
// w = 2, unit rows (0.6, 0.8) and (0, 1), and log sizes ln 5 ≈ 1.609 and ln 2 ≈ 0.693. On failure,
// faces before f are already normalised in grad.
int trans_XY_to_size(dmat& grad, dmat& log_sizes)
{
  const long nf = grad.cols();
  log_sizes.resize(2, nf);
  for (long f = 0; f < nf; ++f) {
    double* G = grad.data() + 4 * f;
    const double t = fg::row_length(G, 0), w = fg::row_length(G, 1);
    if (t < least_gradient || w < least_gradient) {
      std::cerr << "-- too small length of gradient of frame field. " << t << ", " << w << std::endl;
      return face_curl_code::short_gradient;
    }
    fg::scale_rows(G, 1.0 / t, 1.0 / w);
    log_sizes(0, f) = std::log(t);
    log_sizes(1, f) = std::log(w);
  }
  return 0;
}

// Keeps going after a failed face so that every column is written, and reports only the first bad
// face.
int transform_XY_S_to_ff(const dmat& unit_grad, const dmat& log_sizes, const dmat& local_frames, dmat& out_ff)
{
  const long nf = unit_grad.cols();
  out_ff.resize(6, nf);
  dmat scratch(2, 2);
  long bad = -1;
  for (long f = 0; f < nf; ++f) {
    double* F = out_ff.data() + 6 * f;
    if (!fg::rebuild_frame(local_frames.data() + 6 * f, unit_grad.data() + 4 * f, log_sizes(0, f), log_sizes(1, f),
                           scratch, F) &&
        bad < 0)
      bad = f;
  }
  if (bad >= 0) {
    std::cerr << "-- [ ERROR ] the rebuilt frame of face " << bad << " is degenerate or not finite." << std::endl;
    return face_curl_code::rebuilt_frame;
  }
  return 0;
}

// For each side of f, takes the edge vector (head minus tail of the half-edge) and expresses it in
// the local frame of the face across that side. It applies that face's unit gradient, turns the
// result into f's frame with quad_rot, sums over the three sides, and divides by f's area.
int build_curl_energy_term(const tri_mesh& mesh, const dmat& local_frames, const dmat& unit_grad, const dmat& face_ff,
                           dmat& constants, idmat& neighbours)
{
  const size_t nf = mesh.faces_num;
  constants.resize(2, static_cast<long>(nf));
  neighbours.resize(3, static_cast<long>(nf));
  dmat N;
  if (tolv::mesh::calculate_face_normal(mesh, N) != 0) return face_curl_code::term_face_normals;
  const double* verts = mesh.verts->data();
  for (size_t f = 0; f < nf; ++f) {
    size_t u[3];
    // Sides are taken in a fixed order starting from the second corner, so row m of neighbours
    // always means the same side of f.
    u[0] = second_corner_hedge(mesh, f);
    u[1] = mesh.halfedge_next[u[0]];
    u[2] = mesh.halfedge_next[u[1]];
    double acc[2] = {0, 0};
    for (int m = 0; m < 3; ++m) {
      // u[m] ^ 1 is the twin half-edge. Across a side without a face, n falls back to f and k to
      // 0, so f's own gradient is used.
      const size_t other = mesh.halfedge_face[u[m] ^ 1];
      const size_t n = other == INVALID_ID ? f : other;
      const double* p = verts + 3 * mesh.halfedge_target[u[m]];
      const double* q = verts + 3 * mesh.halfedge_target[u[m] ^ 1];
      const double e[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
      // The number of quarter turns between n's frame and f's, with n's normal and frame passed
      // first.
      const size_t k = n == f ? 0
                              : tolv::surf_frame::quad_surf_jump::jump(N.data() + 3 * n, N.data() + 3 * f,
                                                                       face_ff.data() + 6 * n, face_ff.data() + 6 * f);
      const double* L = local_frames.data() + 6 * n;
      const double* G = unit_grad.data() + 4 * n;
      const double* R = tolv::surf_frame::quad_rot[k];
      // le = L^T e, with L's two columns at L[0..2] and L[3..5].
      const double le[2] = {L[0] * e[0] + L[1] * e[1] + L[2] * e[2], L[3] * e[0] + L[4] * e[1] + L[5] * e[2]};
      const double g[2] = {G[0] * le[0] + G[2] * le[1], G[1] * le[0] + G[3] * le[1]};
      // acc += R^T g.
      acc[0] += R[0] * g[0] + R[1] * g[1];
      acc[1] += R[2] * g[0] + R[3] * g[1];
      // An odd k swaps n's two directions, so the low bit picks the matching variable. Example: n
      // = 7 and k = 1 give 15 for direction 0, and 15 ^ 1 = 14 for direction 1.
      neighbours(m, f) = 2 * n + k % 2;
    }
    const double A = mesh.cal_face_area(f);
    constants(0, f) = acc[0] / A;
    constants(1, f) = acc[1] / A;
  }
  return 0;
}

// Per face, K = D quad_rot[1] G^T. Direction d uses column d of K as the coefficients a and b, and
// xors each neighbour entry with d to pick the variable. With the row a(x_p - x_q) + b(x_p - x_r)
// - c, q == p cancels the a term and r == p cancels the b term. q == r merges them into a + b.
// When all three entries coincide, as for a face with no neighbours, no row is made. The rows are
// weighted by sqrt(mean face area).
int build_curl_free_energy(const tri_mesh& mesh, const dmat& constants, const idmat& neighbours, const dmat& deform,
                           const dmat& unit_grad, func_ptr& out)
{
  const size_t nf = static_cast<size_t>(constants.cols());
  const size_t nx = 2 * nf;
  auto rows = std::make_shared<opt::func_vec>();
  rows->reserve(2 * nf);
  double total = 0.0;
  for (size_t f = 0; f < nf; ++f) {
    total += mesh.cal_face_area(f);
    // K = D quad_rot[1] G^T.
    const double* D = deform.data() + 4 * f;
    const double* G = unit_grad.data() + 4 * f;
    const double* Q = tolv::surf_frame::quad_rot[1];
    double DQ[4], K[4];
    for (int c = 0; c < 2; ++c)
      for (int r = 0; r < 2; ++r) DQ[r + 2 * c] = D[r] * Q[2 * c] + D[r + 2] * Q[2 * c + 1];
    for (int c = 0; c < 2; ++c)
      for (int r = 0; r < 2; ++r) K[r + 2 * c] = DQ[r] * G[c] + DQ[r + 2] * G[c + 2];
    for (size_t d = 0; d < 2; ++d) {
      const size_t p = neighbours(0, f) ^ d, q = neighbours(1, f) ^ d, r = neighbours(2, f) ^ d;
      // K is column-major, so K[2d] and K[1 + 2d] are rows 0 and 1 of column d.
      const double a = K[2 * d], b = K[1 + 2 * d], c = constants(d, f);
      if (p != q && p != r && q != r)
        rows->emplace_back(new curl_free_func(nx, p, q, r, a, b, c));
      else if (q == p && r != p)
        rows->emplace_back(new curl_free_func2(nx, p, r, b, c));
      else if (r == p && q != p)
        rows->emplace_back(new curl_free_func2(nx, p, q, a, c));
      else if (q == r && p != q)
        rows->emplace_back(new curl_free_func2(nx, p, q, a + b, c));
    }
  }
  if (rows->empty()) {
    std::cerr << "-- [ ERROR ] no face gives a curl residual." << std::endl;
    return face_curl_code::no_curl_rows;
  }
  opt::sumsqr(rows, out, std::sqrt(total / static_cast<double>(nf)));
  return 0;
}

// Variable 2f + d is entry (d, f) of the column-major 2 x nf solution matrix. Each variable gets
// one row with coefficient 1.0 pulling it to its starting log size, and the whole term is weighted
// by sqrt(1 / 2nf).
int build_size_reg_energy(const dmat& log_sizes, func_ptr& out)
{
  const size_t nf = static_cast<size_t>(log_sizes.cols());
  auto rows = std::make_shared<opt::func_vec>();
  rows->reserve(2 * nf);
  for (size_t f = 0; f < nf; ++f)
    for (size_t d = 0; d < 2; ++d)
      rows->emplace_back(tolv::function::func_set::fix(2 * nf, 2 * f + d, log_sizes(d, f), 1.0));
  opt::sumsqr(rows, out, std::sqrt(1.0 / static_cast<double>(rows->size())));
  return 0;
}

// A face is skipped when any two neighbour entries coincide, for example a face with two sides
// that have no face, both of which fall back to 2f. The weight is sqrt(1 / number of rows).
int build_laplace_energy(const idmat& neighbours, func_ptr& out)
{
  const size_t nf = static_cast<size_t>(neighbours.cols());
  auto rows = std::make_shared<opt::func_vec>();
  for (size_t f = 0; f < nf; ++f) {
    const size_t a = neighbours(0, f), b = neighbours(1, f), c = neighbours(2, f);
    if (a == b || a == c || b == c) continue;
    for (size_t d = 0; d < 2; ++d) {
      const size_t q[3] = {a ^ d, b ^ d, c ^ d};
      rows->emplace_back(new lap_size_func(2 * nf, 2 * f + d, q));
    }
  }
  if (rows->empty()) {
    std::cerr << "-- [ ERROR ] The func number of laplace energy of size is zero !" << std::endl;
    return face_curl_code::no_laplace_rows;
  }
  opt::sumsqr(rows, out, std::sqrt(1.0 / static_cast<double>(rows->size())));
  return 0;
}

// Inputs are a 6 x nf frame matrix, column f being face f's two 3-vectors. out_ff is assigned only
// at the end, so every early return leaves it as given.
int curl_correct(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const dmat& face_ff, dmat& out_ff)
{
  if (static_cast<size_t>(face_ff.cols()) != mesh.faces_num || face_ff.rows() != 6) {
    std::cerr << "# [ ERROR ] Input frame field is not compatible with mesh." << std::endl;
    return face_curl_code::frames;
  }
  dmat local_frames, deform, grad, log_sizes, constants;
  idmat neighbours;
  if (tolv::mesh::define_face_local_crossframe(mesh, local_frames) != 0) {
    std::cerr << "-- [ ERROR ] face curl correction: a face has no local frame (zero area)." << std::endl;
    return face_curl_code::local_frames;
  }
  if (cal_deform_mat(mesh, local_frames, deform) != 0) return face_curl_code::deform;
  if (trans_ff_to_grad(mesh, face_ff, local_frames, grad) != 0) return face_curl_code::frames;
  // From here on grad holds unit rows. The curl constants, curl term and rebuild all read it as
  // such.
  if (trans_XY_to_size(grad, log_sizes) != 0) return face_curl_code::gradient;
  print_size_range(log_sizes);
  if (build_curl_energy_term(mesh, local_frames, grad, face_ff, constants, neighbours) != 0)
    return face_curl_code::curl_term;

  func_ptr curl, reg, lap;
  if (build_curl_free_energy(mesh, constants, neighbours, deform, grad, curl) != 0) return face_curl_code::curl_energy;
  if (build_size_reg_energy(log_sizes, reg) != 0) return face_curl_code::regularisation;
  if (build_laplace_energy(neighbours, lap) != 0) return face_curl_code::laplace;
  const double reg_wei = pelmora::optional_double(pt, "reg_wei", 1.0);
  std::cout << "-- reg wei: " << reg_wei << std::endl;

  auto terms = std::make_shared<opt::func_vec>(opt::func_vec{curl, reg, lap});
  // Weights follow the order of terms: curl 1, regularisation reg_wei, Laplacian 100.
  auto weights = std::make_shared<std::vector<double>>(std::vector<double>{1.0, reg_wei, 100.0});
  func_ptr energy;
  opt::sum(terms, weights, energy);
  dmat x(2, static_cast<long>(mesh.faces_num));
  // A failed minimisation is reported, not turned into frames.
  if (velk::optimize(*energy, x, curl_optimizer_options(), nullptr, nullptr, nullptr) != 0)
    return face_curl_code::optimiser;
  print_size_range(x);

  dmat result;
  // The unit rows from before the optimisation are combined with the optimised log sizes in x.
  if (transform_XY_S_to_ff(grad, x, local_frames, result) != 0) return face_curl_code::rebuild;
  // The result is built in a local matrix first because transform_XY_S_to_ff writes every column
  // even when it fails.
  out_ff = result;
  return 0;
}

}  // namespace morse
}  // namespace tolv
