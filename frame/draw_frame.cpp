/*
 * Builds line-segment glyphs of frame fields in memory and writes them as legacy VTK line sets,
 * with one cell value per segment. Each public drawing checks its inputs, picks an arm length from
 * the mesh's average edge length or from the bounding box of its centres, and fills a `drawing`
 * through anchors_first, interleaved_glyph or its own loop. Frames are read as six stored values
 * per element, the directions d0 then d1. write_drawing is reached only after the drawing is
 * complete, so a failed check returns before any file is opened, and open or write failures return
 * the code from that drawing's file_errors.
 */
#include "frame/draw_frame.hpp"

#include <cmath>
#include <fstream>
#include <iostream>

#include "mesh/mesh_types.hpp"
#include "mesh/vec3.hpp"
#include "geometry/mesh_calculate.hpp"
#include "geometry/mesh_measure.hpp"
#include "geometry/rotation_tolv.hpp"
#include "mesh/write_vtk.hpp"
#include "platform/pelmora/output_file.hpp"

namespace {

// A frame direction not longer than this cannot be drawn.
constexpr double shortest_drawn = 1e-9;

}  // namespace

namespace tolv {
namespace surf_frame {

namespace vec3 = tolv::mesh::vec3;

namespace {

// Points, segments (from, to) and one arm code per segment, built in full
// before a file is opened.
struct drawing {
  // Flat x, y, z triples; point_count divides the size by 3.
  std::vector<double> points;
  // Point indices, two per segment, kept parallel to codes.
  std::vector<size_t> lines;
  // One cell value per segment; line_count counts these, so lines always holds twice as many
  // indices.
  std::vector<double> codes;

  size_t point_count() const { return points.size() / 3; }
  size_t line_count() const { return codes.size(); }

  // Returns the new point's index. With d, the point is p + scale * d: p = (1,0,0), scale 0.5, d =
  // (0,2,0) gives (1,1,0).
  size_t add_point(const double* p, double scale = 0.0, const double* d = nullptr)
  {
    for (int i = 0; i < 3; ++i) points.push_back(d ? p[i] + scale * d[i] : p[i]);
    return point_count() - 1;
  }
  void add_line(size_t from, size_t to, double code)
  {
    lines.push_back(from);
    lines.push_back(to);
    codes.push_back(code);
  }
};

// The file errors of one drawing: its code and the wording of its messages.
struct file_errors {
  int code;
  const char* cannot_open;
};

// Only the symmetric-frame message is worded differently; each code comes from draw_frame_code, so
// a caller can tell which drawing's file failed.
const file_errors vert_frame_file{draw_frame_code::vert_frame_file, "# [ ERROR ] Can't open file: "};
const file_errors frame2d_file{draw_frame_code::frame2d_file, "# [ ERROR ] Can't open file: "};
const file_errors metric_file{draw_frame_code::metric_file, "# [ ERROR ] Can't open file: "};
const file_errors face_frame_file{draw_frame_code::face_frame_file, "# [ ERROR ] Can't open file: "};
const file_errors nonortho_file{draw_frame_code::nonortho_file, "# [ ERROR ] Can't open file: "};
const file_errors edge_frame_file{draw_frame_code::edge_frame_file, "# [ ERROR ] Can't open file: "};
const file_errors sym_frame_file{draw_frame_code::sym_frame_file, "# [ ERROR ] Can not open file: "};

// Writes the geometry, then the cell values under data_name, which is passed as both name
// arguments.
int write_drawing(const drawing& d, const std::string& path, const std::string& data_name, const file_errors& errors)
{
  pelmora::output_file out(path);
  if (!out) {
    std::cerr << errors.cannot_open << path << std::endl;
    return errors.code;
  }
  tolv::io::line2vtk(out, d.points.data(), d.point_count(), d.lines.data(), d.line_count());
  tolv::io::cell_data(out, d.codes.data(), d.line_count(), data_name, data_name);
  out.close();
  // Checked again after close so that a failed write or flush is reported with the same code as a
  // failed open.
  if (!out) {
    std::cerr << "# [ ERROR ] Can't write file: " << path << std::endl;
    return errors.code;
  }
  return 0;
}

// Scaled directions of one frame: d[k] = dk * scale.
struct frame_dirs {
  double d[2][3];
};

// Four-arm glyphs with the anchors first: points 0..n-1 are the anchors,
// points n + 4i + j the arm ends of element i (+d0, +d1, -d0, -d1), cell
// 4i + j joins anchor i to its arm j and has code j.
void anchors_first(drawing& out, const std::vector<double>& anchors, const std::vector<frame_dirs>& dirs, double arm)
{
  // All anchors come before any arm end, so element i's arm j ends at point n + 4i + j. For n =
  // 10, element 2's arm 3 is point 21.
  const size_t n = dirs.size();
  for (size_t i = 0; i < n; ++i) out.add_point(&anchors[3 * i]);
  for (size_t i = 0; i < n; ++i)
    for (int j = 0; j < 4; ++j) {
      // Arms 0 and 1 point forward and arms 2 and 3 backward; j % 2 picks d0 or d1.
      const double sign = j < 2 ? arm : -arm;
      out.add_line(i, out.add_point(&anchors[3 * i], sign, dirs[i].d[j % 2]), j);
    }
}

// One interleaved four-arm glyph: the anchor, then +d0, +d1, -d0, -d1.
void interleaved_glyph(drawing& out, const double* anchor, const double* d0, const double* d1, double arm)
{
  // The anchor gets index a and its arm ends a + 1 to a + 4, so glyphs of different elements do
  // not share points.
  const size_t a = out.add_point(anchor);
  const double* d[2] = {d0, d1};
  for (int j = 0; j < 4; ++j) out.add_line(a, out.add_point(anchor, j < 2 ? arm : -arm, d[j % 2]), j);
}

// Directions of column i of a 6-row frame, each divided by `divisor` (1 when
// none is given); false when `min_length` is given and a direction is
// shorter.
bool directions(const dmat& frame, size_t i, frame_dirs& out, double divisor, double min_length = -1.0)
{
  // Element i's directions are read from stored values 6i..6i+2 and 6i+3..6i+5. With the default
  // min_length of -1, no norm falls below it, so the call cannot fail.
  for (int k = 0; k < 2; ++k) {
    const double* d = frame.data() + 6 * i + 3 * k;
    // The length is tested before division, so the divisor does not affect the cutoff.
    if (vec3::norm(d) < min_length) return false;
    for (int c = 0; c < 3; ++c) out.d[k][c] = d[c] / divisor;
  }
  return true;
}

// Sum over the elements of (|d0| + |d1|), divided by 2n.
double average_frame_length(const dmat& frame, size_t n)
{
  double sum = 0.0;
  // Reads the first 2n stored 3-vectors as the directions. For n = 1 with |d0| = 2 and |d1| = 4,
  // the result is 3.
  for (size_t i = 0; i < 2 * n; ++i) sum += vec3::norm(frame.data() + 3 * i);
  return sum / static_cast<double>(2 * n);
}

double average_edge_length(const tri_mesh& mesh)
{
  return tolv::mesh::average_edge_length(*mesh.verts, *mesh.faces, 3);
}

bool frame_has_columns(const dmat& frame, size_t n, const char* who)
{
  // Only the total count is compared with 6n, so the shape itself is not checked.
  if (frame.size() == 6 * static_cast<long>(n)) return true;
  std::cerr << "-- [ ERROR: " << who << " ] the frame holds " << frame.size() << " values, not 6 x " << n << std::endl;
  return false;
}

std::vector<double> face_centroids(const tri_mesh& mesh)
{
  // Face f's centroid occupies entries 3f..3f+2, the layout that anchors_first reads.
  std::vector<double> centres(3 * mesh.faces_num, 0.0);
  for (size_t f = 0; f < mesh.faces_num; ++f) mesh.cal_face_center(f, &centres[3 * f]);
  return centres;
}

void print_mesh_counts(const tri_mesh& mesh)
{
  std::cout << "-- mesh faces num: " << mesh.faces_num << std::endl;
  std::cout << "-- mesh verts num: " << mesh.verts_num << std::endl;
}

// Arm length of the drawings whose ratio -1 means 0.2 x the average edge
// length.
double ratio_or_default(double ratio, double edge_length) { return ratio == -1.0 ? 0.2 * edge_length : ratio; }

}  // namespace

int draw_vert_frame_to_vtk(const tri_mesh& mesh, const dmat& frame, const std::string& path)
{
  // The size check runs before anything is printed or computed.
  if (!frame_has_columns(frame, mesh.verts_num, "draw vert frame to vtk")) return draw_frame_code::bad_input;
  print_mesh_counts(mesh);
  const double edge_length = average_edge_length(mesh);
  std::cout << "-- average edge length: " << edge_length << std::endl;
  // The directions are normalised below, so every vertex glyph has arms of exactly this length.
  const double arm = 0.2 * edge_length;
  std::vector<frame_dirs> dirs(mesh.verts_num);
  for (size_t i = 0; i < mesh.verts_num; ++i) {
    // Directions under 1e-9 are rejected before normalize, so normalize never works on a near-zero
    // vector.
    if (!directions(frame, i, dirs[i], 1.0, shortest_drawn)) return draw_frame_code::bad_input;
    for (auto& d : dirs[i].d) vec3::normalize(d);
  }
  const dmat& V = *mesh.verts;
  drawing out;
  // The first 3 * nv stored vertex values serve as the anchors.
  anchors_first(out, std::vector<double>(V.data(), V.data() + 3 * mesh.verts_num), dirs, arm);
  return write_drawing(out, path, "surf_frame_data", vert_frame_file);
}

int draw_frame2d_to_vtk(const dmat& centres, const dmat& frame, const std::string& path, double ratio)
{
  // Both counts come from the sizes; a mismatch is reported only after the diagnostics are
  // printed.
  const size_t n = static_cast<size_t>(frame.size() / 6);
  const size_t m = static_cast<size_t>(centres.size() / 3);
  double arm = 0.0;
  // With no centres the arm stays 0, and the count check then passes only for an empty frame.
  if (m > 0) {
    dmat lo, hi;
    tolv::mesh::bounding_box(centres, lo, hi);
    const double diag[3] = {hi(0) - lo(0), hi(1) - lo(1), hi(2) - lo(2)};
    // Example: a diagonal of 10 with m = 50 and ratio 1 gives 10 / (sqrt(50) * sqrt(2)) = 10 / 10
    // = 1.
    arm = ratio * vec3::norm(diag) / (std::sqrt(static_cast<double>(m)) * std::sqrt(2.0));
  }
  std::cout << "-- len: " << arm << std::endl;
  std::cout << "-- ff   num: " << n << std::endl;
  std::cout << "-- cens num: " << m << std::endl;
  if (n != m) {
    std::cerr << "-- [ ERROR ] the frame is not compatible with centers." << std::endl;
    return draw_frame_code::bad_input;
  }
  // Dividing each direction by the mean length makes an average-length direction exactly `arm`
  // long.
  const double average = average_frame_length(frame, n);
  std::cout << "-- average ff length: " << average << std::endl;
  std::vector<frame_dirs> dirs(n);
  for (size_t i = 0; i < n; ++i)
    if (!directions(frame, i, dirs[i], average, shortest_drawn)) {
      std::cerr << "-- [ error ] small frame, draw vtk." << std::endl;
      return draw_frame_code::bad_input;
    }
  drawing out;
  anchors_first(out, std::vector<double>(centres.data(), centres.data() + 3 * m), dirs, arm);
  std::cout << "-- start to write file..." << std::endl;
  return write_drawing(out, path, "surf_frame_data", frame2d_file);
}

int draw_frame2d_to_vtk(const tri_mesh& mesh, const dmat& frame, const std::string& path, const std::string& type,
                        double ratio)
{
  dmat centres;
  if (type == "face") {
    const std::vector<double> c = face_centroids(mesh);
    centres.resize(3, static_cast<long>(mesh.faces_num));
    // Copies the centroids by linear index in their flat order, which the other overload then
    // reads three values per point.
    for (size_t i = 0; i < c.size(); ++i) centres(static_cast<long>(i)) = c[i];
  } else if (type == "vert") {
    centres = *mesh.verts;
  } else {
    std::cerr << "-- [ ERROR ] no such type: " << type << std::endl;
    return draw_frame_code::bad_input;
  }
  return draw_frame2d_to_vtk(centres, frame, path, ratio);
}

int draw_face_metric_cons_to_vtk(const tri_mesh& mesh, const metric_cons_set& cons, const std::string& path,
                                 double ratio)
{
  // An empty set returns 0 before any file is opened, so an existing file stays as it was.
  if (cons.cross_cons.empty() && cons.aux_dir_cons.empty() && cons.dir_cons.empty()) {
    std::cout << "-- [ Draw metric constraints ] there is no constraint." << std::endl;
    return 0;
  }
  // Cross constraints need 6 stored values (two directions) and single-direction ones need 3.
  // Every list is checked before anything is drawn, so a bad constraint writes nothing.
  auto valid = [&](const face_metric_cons& c, long values) {
    if (c.fid < mesh.faces_num && c.dirs.size() >= values) return true;
    std::cerr << "-- [ ERROR: draw face metric cons to vtk ] a constraint of face " << c.fid
              << " has no such face or too few directions" << std::endl;
    return false;
  };
  for (const auto& c : cons.cross_cons)
    if (!valid(c, 6)) return draw_frame_code::bad_input;
  for (const auto* list : {&cons.aux_dir_cons, &cons.dir_cons})
    for (const auto& c : *list)
      if (!valid(c, 3)) return draw_frame_code::bad_input;

  const double edge_length = average_edge_length(mesh);
  std::cout << "-- average edge length: " << edge_length << std::endl;
  const double arm = ratio_or_default(ratio, edge_length);
  double centre[3];
  drawing out;
  // Cross constraints come first, each as an interleaved glyph with codes 0..3. Aux and plain
  // directions follow as one unnormalised arm each, with codes 5 and 6.
  for (const auto& c : cons.cross_cons) {
    mesh.cal_face_center(c.fid, centre);
    interleaved_glyph(out, centre, c.dirs.data(), c.dirs.data() + 3, arm);
  }
  for (const auto& [list, code] : {std::make_pair(&cons.aux_dir_cons, 5.0), std::make_pair(&cons.dir_cons, 6.0)})
    for (const auto& c : *list) {
      mesh.cal_face_center(c.fid, centre);
      const size_t a = out.add_point(centre);
      out.add_line(a, out.add_point(centre, arm, c.dirs.data()), code);
    }
  return write_drawing(out, path, "surf_frame_data", metric_file);
}

int draw_face_frame_to_vtk(const tri_mesh& mesh, const dmat& frame, const std::string& path, double ratio)
{
  if (!frame_has_columns(frame, mesh.faces_num, "draw face frame to vtk")) return draw_frame_code::bad_input;
  // The mean is taken from the raw directions before the short-direction check below runs.
  const double average = average_frame_length(frame, mesh.faces_num);
  std::cout << "-- average ff length: " << average << std::endl;
  print_mesh_counts(mesh);
  const double edge_length = average_edge_length(mesh);
  std::cout << "-- average edge length: " << edge_length << std::endl;
  std::cout << "-- ratio : " << ratio << std::endl;
  // Example: ratio 2 and edge length 0.5 give an arm of 0.2, and each drawn arm is 0.2 * d /
  // average.
  const double arm = ratio * 0.2 * edge_length;
  std::vector<frame_dirs> dirs(mesh.faces_num);
  for (size_t i = 0; i < mesh.faces_num; ++i)
    if (!directions(frame, i, dirs[i], average, shortest_drawn)) {
      std::cerr << "-- [ error ] small frame, draw vtk" << std::endl;
      return draw_frame_code::bad_input;
    }
  drawing out;
  anchors_first(out, face_centroids(mesh), dirs, arm);
  return write_drawing(out, path, "surf_frame_data", face_frame_file);
}

int draw_face_nonortho_frame_to_vtk(const tri_mesh& mesh, const dmat& frame, const std::string& path, double ratio)
{
  if (!frame_has_columns(frame, mesh.faces_num, "draw face nonortho frame to vtk")) return draw_frame_code::bad_input;
  print_mesh_counts(mesh);
  const double edge_length = average_edge_length(mesh);
  std::cout << "-- average edge length: " << edge_length << std::endl;
  const double arm = ratio_or_default(ratio, edge_length);
  std::vector<frame_dirs> dirs(mesh.faces_num);
  // No divisor and no minimum, so directions are drawn at their stored lengths and a zero
  // direction gives a zero-length segment; the result is ignored because this call cannot fail.
  for (size_t i = 0; i < mesh.faces_num; ++i) directions(frame, i, dirs[i], 1.0);
  drawing out;
  anchors_first(out, face_centroids(mesh), dirs, arm);
  return write_drawing(out, path, "surf_frame_data", nonortho_file);
}

int draw_edge_frame_to_vtk(const tri_mesh& mesh, const dmat& frame, const std::map<size_t, size_t>& edge_of_column,
                           const std::string& path)
{
  // n comes from the column count, so the size check amounts to requiring 6 rows.
  const size_t n = static_cast<size_t>(frame.cols());
  if (!frame_has_columns(frame, n, "draw edge frame to vtk")) return draw_frame_code::bad_input;
  std::vector<size_t> edges(n);
  // Columns below the edge count map to themselves and ignore the map. Later columns need a map
  // entry naming an existing edge, and all are checked before drawing starts.
  for (size_t j = 0; j < n; ++j) {
    edges[j] = j;
    if (j >= mesh.edges_num) {
      const auto it = edge_of_column.find(j);
      if (it == edge_of_column.end() || it->second >= mesh.edges_num) {
        std::cerr << "-- [ ERROR: draw edge frame to vtk ] no edge for frame column " << j << std::endl;
        return draw_frame_code::bad_input;
      }
      edges[j] = it->second;
    }
  }
  const double edge_length = average_edge_length(mesh);
  std::cout << "-- average edge length: " << edge_length << std::endl;
  const double arm = 0.2 * edge_length;
  const dmat& V = *mesh.verts;
  drawing out;
  for (size_t j = 0; j < n; ++j) {
    // The midpoint uses the targets of half-edges 2e and 2e + 1 as edge e's two endpoints.
    const double* a = V.data() + 3 * mesh.halfedge_target[2 * edges[j]];
    const double* b = V.data() + 3 * mesh.halfedge_target[2 * edges[j] + 1];
    const double mid[3] = {(a[0] + b[0]) * 0.5, (a[1] + b[1]) * 0.5, (a[2] + b[2]) * 0.5};
    interleaved_glyph(out, mid, frame.data() + 6 * j, frame.data() + 6 * j + 3, arm);
  }
  return write_drawing(out, path, "edge_frame", edge_frame_file);
}

int draw_face_sym_frame_to_vtk(const dmat& verts, const idmat& triangles, size_t n_sym, const dmat& frame,
                               const std::string& path)
{
  const size_t nf = static_cast<size_t>(triangles.size() / 3);
  const size_t nv = static_cast<size_t>(verts.size() / 3);
  // All vertex indices are checked before any coordinate is read through them.
  for (long i = 0; i < triangles.size(); ++i)
    if (triangles(i) >= nv) {
      std::cerr << "-- [ ERROR: draw face sym frame to vtk ] a triangle refers to vertex " << triangles(i) << " of "
                << nv << std::endl;
      return draw_frame_code::bad_input;
    }
  // Only the first three rows of each of the first nf columns are read.
  if (frame.cols() < static_cast<long>(nf) || frame.rows() < 3) {
    std::cerr << "-- [ ERROR: draw face sym frame to vtk ] the frame holds " << frame.cols() << " directions for " << nf
              << " faces" << std::endl;
    return draw_frame_code::bad_input;
  }
  dmat normals;
  if (tolv::mesh::calculate_face_normal(verts, triangles, normals) != 0) return draw_frame_code::bad_input;
  std::cout << "-- faces num: " << nf << std::endl;
  const double arm = 0.25 * tolv::mesh::average_edge_length(verts, triangles, 3);
  // With n_sym = 0 the rotation is not built and the arm loop does not run, so each face gets only
  // its anchor point.
  const double step = 2.0 * pi / static_cast<double>(n_sym);
  drawing out;
  for (size_t f = 0; f < nf; ++f) {
    double centre[3] = {0.0, 0.0, 0.0};
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 3; ++i) centre[i] += verts(3 * static_cast<long>(triangles(3 * f + c)) + i);
    vec3::divide(centre, 3.0);
    const size_t a = out.add_point(centre);
    double dir[3];
    for (int i = 0; i < 3; ++i) dir[i] = frame(i, static_cast<long>(f));
    double R[9];
    // Example: n_sym = 4 gives quarter turns about face f's normal.
    if (n_sym > 0) tolv::math::get_rot_with_axis_and_angle(normals.data() + 3 * f, step, R);
    for (size_t k = 0; k < n_sym; ++k) {
      out.add_line(a, out.add_point(centre, arm, dir), static_cast<double>(k));
      double turned[3];
      // Applies R as a column-major 3x3 to the previous direction, so arm k is turned by k * step
      // from the stored one.
      for (int r = 0; r < 3; ++r) turned[r] = R[r] * dir[0] + R[r + 3] * dir[1] + R[r + 6] * dir[2];
      for (int r = 0; r < 3; ++r) dir[r] = turned[r];
    }
  }
  // Expected counts are nf * (n_sym + 1) points and nf * n_sym segments.
  std::cout << "-- LV size(): " << out.point_count() << std::endl;
  std::cout << "-- LL size(): " << out.line_count() << std::endl;
  return write_drawing(out, path, "n_sym", sym_frame_file);
}

}  // namespace surf_frame
}  // namespace tolv
