/*
 * Builds and repairs per-face cross frames and draws per-vertex directions. read_txt loads
 * 3-vectors from a text file, and trans_ON_to_face turns per-vertex normals and orientations into
 * one pair of tangent directions per face. The vf2ff program chains mesh loading, both reads, that
 * conversion and a symmetry-4 frame write. transform_cross_frame normalises and checks stored
 * frames, and draw_O writes each vertex direction as a VTK segment. Each program reads its options
 * into a settings struct and returns 0, or a code from frame_tools_code at the first failing step.
 */
#include "report/frame_tools.hpp"

#include <cmath>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "frame/read_frame.hpp"
#include "frame/write_frame.hpp"
#include "geometry/mesh_calculate.hpp"
#include "geometry/mesh_measure.hpp"
#include "geometry/rotation_tolv.hpp"
#include "matrix/dense_matrix.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/vec3.hpp"
#include "mesh/write_vtk.hpp"
#include "platform/pelmora/input_file.hpp"
#include "platform/pelmora/options.hpp"
#include "matrix/tolerances.hpp"

namespace {

// Per-vertex normals and orientations are orthogonal (and of unit length)
// within orthogonal_slack; a face normal not longer than shortest_normal is
// degenerate; a carried direction off the face or off unit length by more
// than check_slack is reported; three directions summing to less than
// shortest_sum meet at a singularity.
constexpr double orthogonal_slack = 1e-5;
constexpr double shortest_normal = 1e-5;
constexpr double check_slack = 1e-6;
constexpr double shortest_sum = 1e-8;

}  // namespace

namespace tolv {
namespace morse {

namespace {

using tolv::mesh::vec3::cross;
using tolv::mesh::vec3::dot;
using tolv::mesh::vec3::norm;

// y = R x for a column-major 3 x 3 R.
void apply(const double* R, const double* x, double* y)
{
  // Column j of R starts at R[3j], so y[i] is the sum of R[3j + i] * x[j]; with the identity laid
  // out this way, y equals x.
  for (int i = 0; i < 3; ++i) y[i] = R[i] * x[0] + R[3 + i] * x[1] + R[6 + i] * x[2];
}

// Returns an empty pointer after the error line when the mesh cannot be created; callers test it
// before use.
std::shared_ptr<tolv::tri_mesh> load_mesh(const std::string& file)
{
  auto mesh = tolv::mesh::create_mesh<tolv::tri_mesh>(file);
  if (!mesh) std::cerr << "# [ ERROR ] Can not create tri mesh." << std::endl;
  return mesh;
}

}  // namespace

int read_txt(const std::string& file, dmat& vectors)
{
  if (!pelmora::regular_input(file, "read vectors")) return vector_file_code::unreadable;
  std::ifstream in(file);
  if (!in) {
    std::cerr << "-- [ ERROR ] can not open file." << std::endl;
    return vector_file_code::unreadable;
  }
  // The file holds a count n followed by 3n numbers, three per vector. An unreadable count sets n
  // to 0 but leaves the stream failed, so the file is rejected. A readable count of 0 gives a 3 x
  // 0 matrix, and values after the first 3n are ignored.
  size_t n = 0;
  if (!(in >> n)) n = 0;
  // Read before sizing, so a count far beyond the file allocates nothing.
  std::vector<double> values;
  double x;
  while (values.size() < 3 * n && in >> x) values.push_back(x);
  if (!in || values.size() != 3 * n) {
    std::cerr << "-- [ ERROR ] vector file is too short: " << file << std::endl;
    return vector_file_code::too_short;
  }
  vectors.resize(3, static_cast<long>(n));
  for (size_t i = 0; i < values.size(); ++i) vectors(i) = values[i];
  return 0;
}

int trans_ON_to_face(const tolv::tri_mesh& mesh, dmat N, dmat O, dmat& frames)
{
  const dmat& V = *mesh.verts;
  const idmat& F = *mesh.faces;
  const long nv = V.cols(), nf = F.size() / 3;
  if (N.size() / 3 != nv) {
    std::cerr << "-- [ ERROR ] the vertex normal is not compatible with input mesh." << std::endl;
    std::cout << N.size() / 3 << " " << nv << std::endl;
    return on_to_face_code::misfit;
  }
  if (O.size() / 3 != nv || O.rows() != 3) {
    std::cerr << "-- [ ERROR ] the vertex orientation is not compatible with input mesh." << std::endl;
    return on_to_face_code::misfit;
  }
  frames.resize(6, nf);
  if (N.rows() != 3) return on_to_face_code::misfit;
  // Every vertex's normal and orientation must be orthogonal within orthogonal_slack before any
  // face is built.
  for (long v = 0; v < nv; ++v) {
    const double d = dot(&N(0, v), &O(0, v));
    if (std::abs(d) > orthogonal_slack) {
      std::cerr << "-- the VN and VO not orthogonal." << std::endl << "-- VN*VO : " << d << std::endl;
      return on_to_face_code::not_orthogonal;
    }
  }
  dmat normals;
  if (tolv::mesh::calculate_face_normal(mesh, normals) != 0) return on_to_face_code::normals;

  const double quarter = tolv::pi * 0.5;
  for (long f = 0; f < nf; ++f) {
    const double* n = &normals(0, f);
    dmat X(3, 3);
    for (long i = 0; i < 9; ++i) X(i) = 0;
    // For each corner, the candidate among N, O and N x O most parallel to the face normal becomes
    // q, and the least parallel one is carried into the face plane. With weights {0.9, 0.1, 0.3},
    // qi is 0 and ti is 1. Ties keep the lower index for both.
    for (long j = 0; j < 3; ++j) {
      const size_t v = F(3 * f + j);  // the face list may be one column
      double c[3];
      cross(&N(0, v), &O(0, v), c);
      const double* cand[3] = {&N(0, v), &O(0, v), c};
      double w[3];
      for (int k = 0; k < 3; ++k) w[k] = std::abs(dot(cand[k], n));
      int qi = 0, ti = 0;
      if (w[1] > w[0]) qi = 1;
      if (w[2] > w[0] && w[2] > w[1]) qi = 2;
      ti = w[0] <= w[1] ? 0 : 1;
      if (w[2] < w[ti]) ti = 2;
      double q[3] = {cand[qi][0], cand[qi][1], cand[qi][2]};
      // Flipping q onto the side of n keeps the angle from q to n at most a quarter turn.
      if (dot(q, n) < 0)
        for (double& x : q) x = -x;
      if (dot(q, n) < 0.5) std::cerr << "normal distor: " << dot(q, n) << " at " << f << std::endl;
      const double ql = norm(q);
      if (ql <= shortest_normal) {
        std::cerr << "warning: degenerate normal." << std::endl;
        // A degenerate q leaves this corner's column of X at zero.
        continue;
      }
      for (double& x : q) x /= ql;
      double R[9];
      // The rotation that takes q onto n, applied to the least parallel candidate, places that
      // candidate in the face plane as column j of X.
      tolv::math::get_rot_of_two_vecs(q, n, R);
      apply(R, cand[ti], &X(0, j));
      const double dn = dot(&X(0, j), n), len = norm(&X(0, j));
      if (std::abs(dn) > check_slack) std::cerr << "error: wrong orthogonal." << dn << std::endl;
      if (std::abs(len - 1) > orthogonal_slack) std::cerr << "unnormalized X." << len - 1 << std::endl;
    }
    // Match corners 1 and 2 to corner 0 modulo quarter turns about n.
    for (long j = 1; j < 3; ++j) {
      double best[3] = {X(0, j), X(1, j), X(2, j)}, best_d = -1;
      // Of the four rotations by k quarter turns about n, the one bringing column j closest to
      // corner 0 is kept. If a rotation cannot be built, the loop stops with the best found so
      // far, which is the unrotated column when k is 0.
      for (int k = 0; k < 4; ++k) {
        double R[9], y[3];
        if (tolv::math::get_rot_with_axis_and_angle(n, k * quarter, R) != 0) break;
        apply(R, &X(0, j), y);
        const double diff[3] = {X(0, 0) - y[0], X(1, 0) - y[1], X(2, 0) - y[2]};
        const double d = norm(diff);
        if (best_d < 0 || d < best_d) {
          best_d = d;
          for (int i = 0; i < 3; ++i) best[i] = y[i];
        }
      }
      if (best_d > 0.7) std::cerr << "warning: large diff: " << best_d << std::endl;
      for (int i = 0; i < 3; ++i) X(i, j) = best[i];
    }
    // The matched corner directions are averaged by their normalised sum; when they nearly cancel,
    // corner 0 stands in.
    double s[3];
    for (int i = 0; i < 3; ++i) s[i] = X(i, 0) + X(i, 1) + X(i, 2);
    const double sl = norm(s);
    if (sl >= shortest_sum) {
      for (double& x : s) x /= sl;
    } else {
      for (int i = 0; i < 3; ++i) s[i] = X(i, 0);
      std::cerr << "warning: run to singularity?" << std::endl << X << std::endl;
    }
    if (std::abs(dot(n, s)) > check_slack) std::cerr << "error: strange not orthogonal." << dot(n, s) << std::endl;
    double t[3], sp[3];
    // t = n x s is tangent and perpendicular to s. sp = t x n is s with its normal component
    // removed. So rows 0 to 2 and rows 3 to 5 of the face's frame hold two perpendicular unit
    // tangent directions.
    cross(n, s, t);
    cross(t, n, sp);
    const double tl = norm(t), spl = norm(sp);
    for (int i = 0; i < 3; ++i) {
      frames(i, f) = sp[i] / spl;
      frames(3 + i, f) = t[i] / tl;
    }
  }
  return 0;
}

namespace {

// The options of the program vf2ff.
struct vf2ff_settings {
  std::string vnorm;
  std::string ori;
  std::string in_mesh;
  std::string out_ff;
};

vf2ff_settings read_vf2ff_settings(const boost::property_tree::ptree& pt)
{
  vf2ff_settings s;
  s.vnorm = pelmora::option_string(pt, "vnorm");
  s.ori = pelmora::option_string(pt, "ori");
  s.in_mesh = pelmora::option_string(pt, "in_mesh");
  s.out_ff = pelmora::option_string(pt, "out_ff");
  return s;
}

// The program vf2ff on its settings.
int vf2ff_files(const vf2ff_settings& s)
{
  const auto mesh = load_mesh(s.in_mesh);
  if (!mesh) return frame_tools_code::vf_read_mesh;
  dmat N, O, frames;
  if (read_txt(s.vnorm, N) != 0) return frame_tools_code::vf_read_normals;
  if (read_txt(s.ori, O) != 0) return frame_tools_code::vf_read_orientations;
  if (trans_ON_to_face(*mesh, N, O, frames) != 0) return frame_tools_code::vf_conversion;
  // The steps run in order and stop at the first failure, each with its own code; the frames are
  // written with symmetry 4.
  if (tolv::surf_frame::write_face_frame(s.out_ff, frames, 4) != 0) return frame_tools_code::vf_write_frames;
  std::cout << "-- write frame into file: " << s.out_ff << std::endl;
  return 0;
}

}  // namespace

int vf2ff(boost::property_tree::ptree& pt) { return vf2ff_files(read_vf2ff_settings(pt)); }

namespace {

// The options of the program transform_cross_frame.
struct cross_frame_settings {
  std::string in_ff;
  std::string out_ff;
};

cross_frame_settings read_cross_frame_settings(const boost::property_tree::ptree& pt)
{
  cross_frame_settings s;
  s.in_ff = pelmora::option_string(pt, "in_ff");
  s.out_ff = pelmora::option_string(pt, "out_ff");
  return s;
}

// The program transform_cross_frame on its settings.
int cross_frame_files(const cross_frame_settings& s)
{
  dmat in;
  size_t n_sym = 0;
  // Only a file read with symmetry 4 is accepted; any other symmetry fails with the same code as
  // an unreadable file.
  if (tolv::surf_frame::read_vector_field_frame(s.in_ff, in, n_sym) != 0 || n_sym != 4)
    return frame_tools_code::cross_read_frames;
  dmat out(6, in.cols());
  for (long i = 0; i < in.cols(); ++i) {
    double a[6] = {0, 0, 0, 0, 0, 0};
    // A column that is not 6 rows high stays all zero, and so fails as degenerate below.
    if (in.rows() == 6)
      for (int k = 0; k < 6; ++k) a[k] = in(k, i);
    for (int h = 0; h < 2; ++h) {
      const double len = norm(a + 3 * h);
      if (len < tolv::zero_tolerance) {
        std::cerr << "-- [ ERROR ] the frame is degenerated!!!" << std::endl;
        return frame_tools_code::cross_degenerate;
      }
      for (int k = 0; k < 3; ++k) a[3 * h + k] /= len;
    }
    // Once both halves are normalised, their dot product is the cosine of their angle. A limit of
    // 0.001 therefore allows angles between about 89.94 and 90.06 degrees.
    if (std::abs(dot(a, a + 3)) > 0.001) {
      std::cerr << "-- [ ERROR ] the cross frame is not cross!!!" << std::endl;
      return frame_tools_code::cross_not_orthogonal;
    }
    for (int k = 0; k < 6; ++k) out(k, i) = a[k];
  }
  if (tolv::surf_frame::write_face_frame(s.out_ff, out, 4) != 0) return frame_tools_code::cross_write_frames;
  return 0;
}

}  // namespace

int transform_cross_frame(const boost::property_tree::ptree& pt)
{
  return cross_frame_files(read_cross_frame_settings(pt));
}

namespace {

// The options of the program draw_O.
struct draw_O_settings {
  std::string o_file;
  std::string n_file;
  std::string in_mesh;
  std::string out_vtk;
};

draw_O_settings read_draw_O_settings(const boost::property_tree::ptree& pt)
{
  draw_O_settings s;
  s.o_file = pelmora::option_string(pt, "O");
  s.n_file = pelmora::option_string(pt, "N");
  s.in_mesh = pelmora::option_string(pt, "in_mesh");
  s.out_vtk = pelmora::option_string(pt, "out_vtk");
  return s;
}

// The program draw_O on its settings.
int draw_O_files(const draw_O_settings& s)
{
  dmat O, N;
  if (read_txt(s.o_file, O) != 0) return frame_tools_code::o_read_orientations;
  if (read_txt(s.n_file, N) != 0) return frame_tools_code::o_read_normals;
  const auto mesh = load_mesh(s.in_mesh);
  if (!mesh) return frame_tools_code::o_read_mesh;
  const dmat& V = *mesh->verts;
  // N, O and the mesh must all have one column per vertex.
  const long m = N.cols();
  if (m != V.cols() || O.cols() != V.cols()) {
    std::cerr << "not compatible: V and mesh" << std::endl;
    return frame_tools_code::o_misfit;
  }
  // Each segment is one average edge length times the direction's own length, so unit directions
  // draw as ticks one edge length long.
  const double h = tolv::mesh::average_edge_length(V, *mesh->faces, 3);
  // Segment i joins point i, the vertex, to point m + i, its tip; every segment carries the value
  // 1.
  idmat segments(2, m);
  dmat ones(m, 1);
  for (long i = 0; i < m; ++i) {
    segments(0, i) = static_cast<size_t>(i);
    segments(1, i) = static_cast<size_t>(m + i);
    ones(i) = 1;
  }
  // The lambda fills in the m vertices first and then their m tips, the layout that the segments
  // index.
  auto draw = [&](const dmat& dir, const std::string& file) {
    dmat P(3, 2 * m);
    for (long i = 0; i < m; ++i)
      for (long k = 0; k < 3; ++k) {
        P(k, i) = V(k, i);
        P(k, m + i) = V(k, i) + h * dir(k, i);
      }
    return tolv::io::draw_edge_value_to_vtk(file, P, segments, ones);
  };
  // Two files are written, with _V2N.vtk and _V2O.vtk appended to out_vtk, normals first.
  if (draw(N, s.out_vtk + "_V2N.vtk") != 0) return frame_tools_code::o_write_normals;
  if (draw(O, s.out_vtk + "_V2O.vtk") != 0) return frame_tools_code::o_write_orientations;
  return 0;
}

}  // namespace

int draw_O(boost::property_tree::ptree& pt) { return draw_O_files(read_draw_O_settings(pt)); }

int get_arbitrary_ff(const boost::property_tree::ptree&)
{
  std::cout << "-- [ ERROR ] donot implemented fully!!!!!!" << std::endl;
  return frame_tools_code::not_implemented;
}

}  // namespace morse
}  // namespace tolv
