#include "frame/integrable_frames.hpp"
#include "frame/feature_edge_flags.hpp"

#include <Eigen/Sparse>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "frame/quad_size.hpp"
#include "frame/singularity.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "mesh/vec3.hpp"
#include "mesh/vertex_stars.hpp"
#include "tools/solver/cholmod_factor.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace surf_frame {

namespace {

namespace vec3 = tolv::mesh::vec3;
using point3 = std::array<double, 3>;

// Weight of the seamless condition against the fit (both per unit area).
constexpr double seam_weight = 1e4;
// Sine of the largest angle between a frame vector and a boundary or feature
// edge that it is taken to follow.
constexpr double align_limit = 0.17;
// Weight of the frames' shape (rotation and scaling only) against the fit.
constexpr double shape_weight = 1.0;
// A face whose new gradients change its area by more than this factor, or
// fold it, keeps its frame.
constexpr double area_change_limit = 4.0;

// One face: an orthonormal basis of its plane (b1, b2, normal n), its area
// and the dual vectors of its frame in that basis (row i: y_i).
struct face_basis {
  point3 b1{}, b2{}, n{};
  double area = 0;
  double y[2][2] = {{0, 0}, {0, 0}};
  bool usable = false;
};

// The signed permutations that take a neighbour's (u, v) to a face's: row i
// gives the neighbour's component j with its sign, for the quarter turns 0..3.
constexpr int turn_of[4][2][2] = {{{1, 0}, {0, 1}}, {{0, 1}, {-1, 0}}, {{-1, 0}, {0, -1}}, {{0, -1}, {1, 0}}};

// The quarter turn that matches the dual vectors of face g to those of f
// across their shared edge (unit vector e): g's vectors are carried into f's
// plane by the hinge rotation about e. y holds each face's dual vectors in
// space (2 per face).
int matching_turn(const face_basis& f, const face_basis& g, const point3* yf, const point3* yg, const double* e)
{
  double sf[3], sg[3];
  vec3::cross(f.n.data(), e, sf);
  vec3::cross(g.n.data(), e, sg);
  double carried[2][3];
  for (int j = 0; j < 2; ++j) {
    const double a = vec3::dot(yg[j].data(), e), b = vec3::dot(yg[j].data(), sg);
    for (int r = 0; r < 3; ++r) carried[j][r] = a * e[r] + b * sf[r];
  }
  int best = 0;
  double best_score = -1e300;
  for (int k = 0; k < 4; ++k) {
    double score = 0;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        if (turn_of[k][i][j] != 0) score += turn_of[k][i][j] * vec3::dot(carried[j], yf[i].data());
    if (score > best_score) {
      best_score = score;
      best = k;
    }
  }
  return best;
}

// Per face its basis and its frame's dual vectors, in space and in the basis.
// Returns the mean face area (0 when no face has area).
double face_bases(const tri_mesh& mesh, const dmat& ff, std::vector<face_basis>& face,
                  std::vector<std::array<point3, 2>>& dual)
{
  const std::size_t nf = mesh.faces_num;
  const dmat& V = *mesh.verts;
  const auto& F = *mesh.faces;
  face.assign(nf, face_basis());
  dual.assign(nf, std::array<point3, 2>());
  double mean_area = 0;
  for (std::size_t f = 0; f < nf; ++f) {
    face_basis& d = face[f];
    const double *p0 = &V(3 * F(3 * f)), *p1 = &V(3 * F(3 * f + 1)), *p2 = &V(3 * F(3 * f + 2));
    double u[3], w[3];
    vec3::sub(p1, p0, u);
    vec3::sub(p2, p0, w);
    vec3::cross(u, w, d.n.data());
    const double len = vec3::norm(d.n.data());
    if (!(len > 0) || !std::isfinite(len) || !(vec3::norm(u) > 0)) continue;
    d.area = len / 2;
    mean_area += d.area;
    vec3::divide(d.n.data(), len);
    d.b1 = {u[0], u[1], u[2]};
    vec3::normalize(d.b1.data());
    vec3::cross(d.n.data(), d.b1.data(), d.b2.data());
    const double* x1 = &ff(6 * f);
    const double* x2 = &ff(6 * f + 3);
    double c[3];
    vec3::cross(x1, x2, c);
    const double t = vec3::dot(c, d.n.data());
    if (!(std::fabs(t) > tolv::relative_round_off * vec3::dot(x1, x1) + tolv::tiny_positive) || !std::isfinite(t))
      continue;
    // y1 = x2 x n / t, y2 = n x x1 / t: y_i . x_j = delta_ij in the plane.
    vec3::cross(x2, d.n.data(), dual[f][0].data());
    vec3::cross(d.n.data(), x1, dual[f][1].data());
    for (int i = 0; i < 2; ++i) {
      vec3::divide(dual[f][i].data(), t);
      d.y[i][0] = vec3::dot(dual[f][i].data(), d.b1.data());
      d.y[i][1] = vec3::dot(dual[f][i].data(), d.b2.data());
    }
    d.usable = true;
  }
  return mean_area / static_cast<double>(nf);
}

// The unit edge vector of half-edge h (from its tail to its head).
bool edge_unit(const tri_mesh& mesh, std::size_t h, double* e)
{
  const dmat& V = *mesh.verts;
  vec3::sub(&V(3 * mesh.halfedge_target[h]), &V(3 * mesh.halfedge_target[h ^ 1]), e);
  return vec3::normalize(e) > 0;
}

using sparse_matrix = tolv::solver::cholmod_llt::sparse_matrix;

// The lower triangle of the normal equations (symmetric; the factor reads
// that triangle alone), built in place column by column: the terms are
// walked twice, first counting each column's entries, then placing them in
// the order they come; each column is then sorted by row and its duplicates
// summed in that order. Those are the sums setFromTriplets makes of the
// same entries in the same order, so the same bits, without its list of
// triplets and its transposed copy (28 bytes an entry between them, for up
// to 86 million entries at 1.6 million faces, and two scattered passes).
class lower_builder {
 public:
  explicit lower_builder(sparse_matrix& H) : H_(H) {}
  void add(Eigen::Index row, Eigen::Index col, double value)
  {
    if (row < col) return;
    if (counting_) {
      ++counts_[static_cast<std::size_t>(col)];
      return;
    }
    const auto k = static_cast<Eigen::Index>(next_[static_cast<std::size_t>(col)]++);
    H_.innerIndexPtr()[k] = static_cast<int>(row);
    H_.valuePtr()[k] = value;
  }
  // After the counting walk: room for its entries. False when they do not
  // fit the matrix's index type.
  bool start_placing();
  // After the placing walk: each column sorted and its duplicates summed.
  void finish();

 private:
  sparse_matrix& H_;
  bool counting_ = true;
  std::vector<std::size_t> counts_ = std::vector<std::size_t>(static_cast<std::size_t>(H_.cols()), 0);
  std::vector<std::size_t> next_;
};

bool lower_builder::start_placing()
{
  const std::size_t n = counts_.size();
  next_.assign(n, 0);
  std::size_t total = 0;
  for (std::size_t c = 0; c < n; ++c) {
    next_[c] = total;
    total += counts_[c];
  }
  counts_ = std::vector<std::size_t>();
  if (total > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  H_.resizeNonZeros(static_cast<Eigen::Index>(total));
  counting_ = false;
  return true;
}

void lower_builder::finish()
{
  int* outer = H_.outerIndexPtr();
  int* rows = H_.innerIndexPtr();
  double* values = H_.valuePtr();
  const std::size_t n = next_.size();
  // After the placing walk next_[c] is the end of column c's entries.
  std::size_t begin = 0, out = 0;
  for (std::size_t c = 0; c < n; ++c) {
    const std::size_t end = next_[c];
    // Insertion sort by row: stable, and the columns are short.
    for (std::size_t k = begin + 1; k < end; ++k) {
      const int r = rows[k];
      const double v = values[k];
      std::size_t j = k;
      for (; j > begin && rows[j - 1] > r; --j) {
        rows[j] = rows[j - 1];
        values[j] = values[j - 1];
      }
      rows[j] = r;
      values[j] = v;
    }
    outer[c] = static_cast<int>(out);
    for (std::size_t k = begin; k < end; ++k) {
      if (out > static_cast<std::size_t>(outer[c]) && rows[out - 1] == rows[k]) {
        values[out - 1] += values[k];
        continue;
      }
      rows[out] = rows[k];
      values[out++] = values[k];
    }
    begin = end;
  }
  outer[n] = static_cast<int>(out);
  next_ = std::vector<std::size_t>();
  H_.resizeNonZeros(static_cast<Eigen::Index>(out));
  H_.data().squeeze();
}

// The fit: sum_f area |G_f - Y_f|^2. Unknowns 4f + 2i + c: component c (in
// face f's basis) of the gradient of u (i = 0) or v.
void add_fit(const std::vector<face_basis>& face, double mean_area, lower_builder& entries, Eigen::VectorXd& rhs)
{
  for (std::size_t f = 0; f < face.size(); ++f) {
    const face_basis& d = face[f];
    const double w = d.usable ? d.area : mean_area;  // an unusable face is held at zero
    for (int i = 0; i < 2; ++i)
      for (int c = 0; c < 2; ++c) {
        const auto k = static_cast<Eigen::Index>(4 * f + 2 * i + c);
        entries.add(k, k, w);
        if (d.usable) rhs(k) = w * d.y[i][c];
      }
  }
}

// Shape: the derivatives of (u, v) along the frame vectors x1, x2 of the
// face form a rotation and scaling, as they do for Y (u1 = v2, u2 = -v1);
// the two rows that differ are held with weight shape_weight.
void add_shape(const std::vector<face_basis>& face, const dmat& ff, lower_builder& entries)
{
  for (std::size_t f = 0; f < face.size(); ++f) {
    const face_basis& d = face[f];
    if (!d.usable) continue;
    const double* x1 = &ff(6 * f);
    const double* x2 = &ff(6 * f + 3);
    const double xb[2][2] = {{vec3::dot(x1, d.b1.data()), vec3::dot(x1, d.b2.data())},
                             {vec3::dot(x2, d.b1.data()), vec3::dot(x2, d.b2.data())}};
    // g_u . x1 - g_v . x2 and g_u . x2 + g_v . x1.
    const double rows[2][4] = {{xb[0][0], xb[0][1], -xb[1][0], -xb[1][1]}, {xb[1][0], xb[1][1], xb[0][0], xb[0][1]}};
    const double w = shape_weight * d.area *
                     (d.y[0][0] * d.y[0][0] + d.y[0][1] * d.y[0][1] + d.y[1][0] * d.y[1][0] + d.y[1][1] * d.y[1][1]) /
                     2;
    for (const auto& row : rows)
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
          entries.add(static_cast<Eigen::Index>(4 * f + a), static_cast<Eigen::Index>(4 * f + b), w * row[a] * row[b]);
  }
}

// Per matched edge, the penalty on the difference of the derivatives along it.
void add_seams(const tri_mesh& mesh, const std::vector<face_basis>& face,
               const std::vector<std::array<point3, 2>>& dual, const std::vector<char>& border, lower_builder& entries)
{
  constexpr std::size_t none = tolv::mesh::INVALID_ID;
  for (std::size_t h = 0; h < mesh.halfedges_num; h += 2) {
    const std::size_t f = mesh.halfedge_face[h], g = mesh.halfedge_face[h ^ 1];
    if (f == none || g == none || border[h >> 1] || !face[f].usable || !face[g].usable) continue;
    double e[3];
    if (!edge_unit(mesh, h, e)) continue;
    const int k = matching_turn(face[f], face[g], dual[f].data(), dual[g].data(), e);
    const double w = seam_weight * (face[f].area + face[g].area) / 2;
    const double ef[2] = {vec3::dot(face[f].b1.data(), e), vec3::dot(face[f].b2.data(), e)};
    const double eg[2] = {vec3::dot(face[g].b1.data(), e), vec3::dot(face[g].b2.data(), e)};
    for (int i = 0; i < 2; ++i) {
      // Row: d/de u_i on f minus the matched component on g.
      Eigen::Index col[4];
      double val[4];
      int m = 0;
      for (int c = 0; c < 2; ++c) {
        col[m] = static_cast<Eigen::Index>(4 * f + 2 * i + c);
        val[m++] = ef[c];
      }
      for (int j = 0; j < 2; ++j) {
        if (turn_of[k][i][j] == 0) continue;
        for (int c = 0; c < 2; ++c) {
          col[m] = static_cast<Eigen::Index>(4 * g + 2 * j + c);
          val[m++] = -turn_of[k][i][j] * eg[c];
        }
      }
      for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) entries.add(col[a], col[b], w * val[a] * val[b]);
    }
  }
}

// Along the boundary and the feature edges that a frame vector follows
// (within align_limit), the other parameter stays constant: the edge stays
// on an iso-line, as the quads need it.
void add_alignment(const tri_mesh& mesh, const std::vector<face_basis>& face,
                   const std::vector<std::array<point3, 2>>& dual, const std::vector<char>& border,
                   lower_builder& entries)
{
  constexpr std::size_t none = tolv::mesh::INVALID_ID;
  for (std::size_t h = 0; h < mesh.halfedges_num; ++h) {
    const std::size_t f = mesh.halfedge_face[h], g = mesh.halfedge_face[h ^ 1];
    if (f == none || !face[f].usable || (g != none && !border[h >> 1])) continue;
    double e[3];
    if (!edge_unit(mesh, h, e)) continue;
    int across = 0;
    double sine[2];
    for (int i = 0; i < 2; ++i) sine[i] = std::fabs(vec3::dot(dual[f][i].data(), e)) / vec3::norm(dual[f][i].data());
    if (sine[1] < sine[0]) across = 1;
    if (!(sine[across] < align_limit)) continue;
    const double w = seam_weight * face[f].area;
    const double ef[2] = {vec3::dot(face[f].b1.data(), e), vec3::dot(face[f].b2.data(), e)};
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b)
        entries.add(static_cast<Eigen::Index>(4 * f + 2 * across + a),
                    static_cast<Eigen::Index>(4 * f + 2 * across + b), w * ef[a] * ef[b]);
  }
}

// Solves the normal equations (their lower triangle) with a supernodal
// Cholesky factor; large systems are ordered by METIS on the graph of the
// faces (a face's four unknowns kept together). Non-zero when the factor or
// the solve fails.
int solve_gradients(std::size_t nf, sparse_matrix& H, const Eigen::VectorXd& rhs, Eigen::VectorXd& G)
{
  tolv::solver::cholmod_llt solver(tolv::solver::cholmod_llt::ordering::by_size, 100000);
  {
    std::vector<int> group(4 * nf);
    for (std::size_t i = 0; i < 4 * nf; ++i) group[i] = static_cast<int>(i / 4);
    solver.group_columns(std::move(group));
  }
  // H is freed once the factor holds its own copy, before the factor is made,
  // and the copy's pages go back as the factor is made (no retry needs them).
  if (solver.factorize_consuming(H) != 0) return integrable_frames_code::solve;
  G.resize(static_cast<Eigen::Index>(4 * nf));
  if (solver.solve(rhs.data(), G.data()) != 0 || !G.allFinite()) return integrable_frames_code::solve;
  return 0;
}

// New frames: duals of Y + share (G - Y), where they neither fold nor
// change the face's area too much; changed marks the faces that took them.
void blend_frames(const std::vector<face_basis>& face, const Eigen::VectorXd& G, double share, dmat& out,
                  std::vector<char>& changed)
{
  for (std::size_t f = 0; f < face.size(); ++f) {
    const face_basis& d = face[f];
    if (!d.usable) continue;
    double a[2][2];
    for (int i = 0; i < 2; ++i)
      for (int c = 0; c < 2; ++c)
        a[i][c] = d.y[i][c] + share * (G(static_cast<Eigen::Index>(4 * f + 2 * i + c)) - d.y[i][c]);
    const double det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const double det_y = d.y[0][0] * d.y[1][1] - d.y[0][1] * d.y[1][0];
    const double ratio = det / det_y;
    if (!(ratio > 1 / area_change_limit) || !(ratio < area_change_limit)) continue;
    // x1 = (a11 b1 - a10 b2) / det, x2 = (-a01 b1 + a00 b2) / det.
    const double x[2][2] = {{a[1][1] / det, -a[1][0] / det}, {-a[0][1] / det, a[0][0] / det}};
    for (int j = 0; j < 2; ++j)
      for (int r = 0; r < 3; ++r) out(6 * f + 3 * j + r) = x[j][0] * d.b1[r] + x[j][1] * d.b2[r];
    changed[f] = 1;
  }
}

// The singularity type of every vertex with the given frames and with the
// new ones; the faces round a vertex where they differ take their given
// frames back, until none differs. Non-zero when the types cannot be found
// or the rounds do not settle.
int keep_singularities(const tri_mesh& mesh, const dmat& ff, dmat& out, std::vector<char>& changed)
{
  const std::size_t nf = mesh.faces_num, nv = mesh.verts_num;
  const auto& F = *mesh.faces;
  idmat before, after;
  if (frame_verts_type(mesh, ff, before) != 0) return integrable_frames_code::singularities;
  // The faces round each vertex.
  std::vector<std::size_t> ring_start, ring;
  tolv::mesh::vertex_stars(nv, nf, 3, F.data(), ring_start, ring);
  for (int round = 0;; ++round) {
    if (frame_verts_type(mesh, out, after) != 0) return integrable_frames_code::singularities;
    bool differs = false;
    for (std::size_t v = 0; v < nv; ++v) {
      if (before(v) == after(v)) continue;
      differs = true;
      for (std::size_t i = ring_start[v]; i < ring_start[v + 1]; ++i) {
        const std::size_t f = ring[i];
        if (!changed[f]) continue;
        changed[f] = 0;
        for (int r = 0; r < 6; ++r) out(6 * f + r) = ff(6 * f + r);
      }
    }
    if (!differs) return 0;
    if (round == 16) return integrable_frames_code::singularities;
  }
}

// The counts of changed and kept faces and the turns of the changed frames.
integrable_frames_result summarise(const std::vector<face_basis>& face, const dmat& ff, const dmat& out,
                                   const std::vector<char>& changed, double share)
{
  integrable_frames_result r;
  r.share = share;
  std::vector<double> turns;
  for (std::size_t f = 0; f < face.size(); ++f) {
    if (!changed[f]) {
      ++r.kept;
      continue;
    }
    ++r.changed;
    double c[3];
    vec3::cross(&ff(6 * f), &out(6 * f), c);
    turns.push_back(std::fabs(std::atan2(vec3::dot(c, face[f].n.data()), vec3::dot(&ff(6 * f), &out(6 * f)))));
  }
  if (!turns.empty()) {
    std::sort(turns.begin(), turns.end());
    r.median_turn = turns[turns.size() / 2];
    r.largest_turn = turns.back();
  }
  return r;
}

}  // namespace

int integrable_frames(const tri_mesh& mesh, dmat& ff, double share, const idmat* feature_edges,
                      integrable_frames_result* result)
{
  const std::size_t nf = mesh.faces_num;
  if (nf == 0 || static_cast<std::size_t>(ff.size()) != 6 * nf || !mesh.verts || !mesh.faces ||
      mesh.halfedge_face.size() != mesh.halfedges_num || !(share > 0) || !std::isfinite(share))
    return integrable_frames_code::sizes;
  share = std::min(share, 1.0);

  std::vector<face_basis> face;
  std::vector<std::array<point3, 2>> dual;
  const double mean_area = face_bases(mesh, ff, face, dual);
  if (!(mean_area > 0)) return integrable_frames_code::sizes;
  const std::vector<char> border = feature_edge_flags(mesh, feature_edges);

  // Normal equations of the fit, the shape, the seams and the alignment.
  sparse_matrix H(static_cast<int>(4 * nf), static_cast<int>(4 * nf));
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(4 * nf));
  {
    lower_builder entries(H);
    for (int walk = 0; walk < 2; ++walk) {
      add_fit(face, mean_area, entries, rhs);
      add_shape(face, ff, entries);
      add_seams(mesh, face, dual, border, entries);
      add_alignment(mesh, face, dual, border, entries);
      if (walk == 0 && !entries.start_placing()) return integrable_frames_code::solve;
    }
    entries.finish();
  }
  Eigen::VectorXd G;
  if (solve_gradients(nf, H, rhs, G) != 0) return integrable_frames_code::solve;

  dmat out = ff;
  std::vector<char> changed(nf, 0);
  blend_frames(face, G, share, out, changed);
  if (keep_singularities(mesh, ff, out, changed) != 0) return integrable_frames_code::singularities;
  const integrable_frames_result r = summarise(face, ff, out, changed, share);
  // One factor on every frame keeps the quad count (the frames' metric area).
  const double held = metric_area(*mesh.verts, *mesh.faces, ff), now = metric_area(*mesh.verts, *mesh.faces, out);
  if (held > 0 && now > 0 && std::isfinite(now)) {
    const double c = std::sqrt(now / held);
    for (double& x : out) x *= c;
  }
  ff = out;
  if (result != nullptr) *result = r;
  return 0;
}

}  // namespace surf_frame
}  // namespace tolv
