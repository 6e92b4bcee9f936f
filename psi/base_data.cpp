/*
 * Classifies a triangle mesh for the periodic field and snaps the solved parameters to it.
 * cal_base_data types the edges, then the vertices (reading the edge types and the frames), then
 * the per-half-edge jump types of the frames F. Its longer overload then chooses each vertex's
 * reference face, checks the vertex fans and walks each fan summing jumps into vf_ref.
 * make_vert_face_align rebuilds vf_ref alone from edge types already made. After solving, the snap
 * functions read the vertex types and vf_ref to round uv or zero psi components, and
 * get_zero_parts lists the psi variables held at zero.
 */
#include "psi/base_data.hpp"

#include <cmath>
#include <iostream>

#include "frame/singularity.hpp"
#include "geometry/line_chords.hpp"
#include "geometry/mesh_calculate.hpp"
#include "mesh/set_mesh_edge_type.hpp"
#include "mesh/vec3.hpp"
#include "platform/pelmora/options.hpp"
#include "psi/psi_checks.hpp"
#include "psi/psi_encoding.hpp"
#include "matrix/tolerances.hpp"

namespace {

// Two directions whose lengths multiply to less than this have no angle.
constexpr double shortest_product = 1e-20;

}  // namespace

namespace tolv {
namespace morse {

namespace {

// Marks a missing face across a boundary half-edge, and a half-edge not yet found.
constexpr size_t NONE = tolv::mesh::INVALID_ID;

// Feature and boundary lines are the ones a vertex must lie on; corners 'c' are handled apart.
bool on_line(char t) { return t == 'f' || t == 'b'; }

// Vertex coordinates are stored three doubles per vertex, so vertex v starts at 3v.
const double* position(const tri_mesh& mesh, size_t v) { return mesh.verts->data() + 3 * v; }

using detail::too_small;

// Records (v, f) -> k unless the key is present.
void record(vert_face_align& vf_ref, size_t v, size_t f, size_t k) { vf_ref.emplace(std::make_pair(v, f), k); }

// The jump types J of the frames F across the half-edges. 0, 922 or 925.
int jump_types(const tri_mesh& mesh, const std::vector<char>& edge_type, const dmat& F, idmat& J)
{
  dmat N;
  // Jump types are measured against the face normals, so these must exist first.
  if (tolv::mesh::calculate_face_normal(mesh, N) != 0) return base_data_code::face_normals;
  if (tolv::surf_frame::calculate_edges_jump_type_of_nonortho_frame(mesh, N, edge_type, F, J) != 0)
    return base_data_code::jump_types;
  return 0;
}

// The reference faces, then vf_ref from the jump types J. 0, 939, 941 or 940.
int align_by_jumps(const tri_mesh& mesh, const idmat& J, vert_face_align& vf_ref)
{
  // nf means no reference face; set_vert_reference_faces fills every entry again.
  std::vector<size_t> ref(mesh.verts_num, mesh.faces_num);
  if (set_vert_reference_faces(mesh, ref) != 0) return base_data_code::reference_faces;
  // Fans are checked before alignment because the walk from the reference face reaches only the
  // fan that holds it.
  if (tolv::mesh::check_vertex_fans(mesh) != 0) return base_data_code::vertex_fans;
  if (build_vert_face_reference_align(mesh, ref, J, vf_ref) != 0) return base_data_code::alignment;
  return 0;
}

}  // namespace

// Edge types come first since vertex types read them, and vertex types take the frames so boundary
// corners are judged at the quads' scale; returns 0 or the first failing step's code.
int cal_base_data(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_edges,
                  const dmat& F, std::vector<char>& edge_type, std::vector<char>& vert_type, idmat& J)
{
  tolv::surf_feature::set_mesh_edge_type(mesh, feature_edges, edge_type);

  double thres_angle = 100.0;
  try {
    // option_double throws ptree_bad_data for a value that is not a number; it is reported and
    // returned as the vertex-type failure.
    thres_angle = pelmora::option_double(pt, "thres_angle", 100.0);
  } catch (const boost::property_tree::ptree_bad_data& e) {
    std::cerr << "-- [ ERROR ] thres_angle is not a number: " << e.data<std::string>() << std::endl;
    return base_data_code::vert_types;
  }
  std::cout << "-- thres angle for corner: " << thres_angle << std::endl;
  if (set_vert_type(mesh, edge_type, thres_angle, vert_type, &F) != 0) return base_data_code::vert_types;

  return jump_types(mesh, edge_type, F, J);
}

int cal_base_data(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_edges,
                  const dmat& F, std::vector<char>& edge_type, std::vector<char>& vert_type, idmat& J,
                  vert_face_align& vf_ref)
{
  // Any failure of the classification is returned as 936; the step's own code is not passed on.
  if (cal_base_data(pt, mesh, feature_edges, F, edge_type, vert_type, J) != 0) return base_data_code::classification;
  return align_by_jumps(mesh, J, vf_ref);
}

int make_vert_face_align(const tri_mesh& mesh, const std::vector<char>& edge_type, const dmat& F,
                         vert_face_align& vf_ref)
{
  idmat J;
  if (const int e = jump_types(mesh, edge_type, F, J)) return e;
  return align_by_jumps(mesh, J, vf_ref);
}

namespace {

// The boundary's neighbours of every vertex with two boundary edges and no
// feature edge, and there the quad edge: the mean frame length of the faces
// of its boundary edges.
void boundary_lines(const tri_mesh& mesh, const std::vector<char>& edge_type, const dmat& F,
                    tolv::mesh::line_neighbours& next, std::vector<double>& reach)
{
  const size_t nv = mesh.verts_num;
  const auto& target = mesh.halfedge_target;
  std::vector<tolv::mesh::line_edge> lines;
  reach.assign(nv, 0.0);
  // Both feature and boundary edges enter the lines; the flag marks feature edges, which end a
  // boundary line at their ends.
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    if (!on_line(edge_type[e])) continue;
    // A feature edge ends the boundary's lines at its ends.
    lines.push_back({target[2 * e], target[2 * e + 1], edge_type[e] != 'b'});
    if (edge_type[e] != 'b') continue;
    // A boundary edge has a face on one side only, so whichever half-edge has it is taken.
    const size_t f = mesh.halfedge_face[2 * e] != NONE ? mesh.halfedge_face[2 * e] : mesh.halfedge_face[2 * e + 1];
    // Each of a vertex's two boundary edges adds a quarter of its face's two frame lengths, so the
    // sum is the mean over both faces: lengths 2 and 4 on one face, 1 and 1 on the other, give 1.5
    // + 0.5 = 2.
    const double length =
        f == NONE ? 0.0 : (tolv::mesh::vec3::norm(F.data() + 6 * f) + tolv::mesh::vec3::norm(F.data() + 6 * f + 3)) / 4;
    reach[lines.back().a] += length;
    reach[lines.back().b] += length;
  }
  next = tolv::mesh::line_neighbours_of(nv, lines);
  // A vertex with no line neighbour gets no reach.
  for (size_t v = 0; v < nv; ++v)
    if (next[v][0] == tolv::mesh::NO_NEIGHBOUR) reach[v] = 0;
}

}  // namespace

int set_vert_type(const tri_mesh& mesh, const std::vector<char>& edge_type, double thres_angle,
                  std::vector<char>& vert_type, const dmat* frames)
{
  const size_t nv = mesh.verts_num, ne = mesh.edges_num;
  const auto& target = mesh.halfedge_target;
  if (edge_type.size() < ne) return too_small("set vert type", "edge types", edge_type.size(), ne);
  vert_type.assign(nv, 'o');
  for (size_t e = 0; e < ne; ++e)
    if (on_line(edge_type[e])) vert_type[target[2 * e]] = vert_type[target[2 * e + 1]] = edge_type[e];

  // An angle below thres_angle means a cosine above c: for 100 degrees c is about -0.17, so a
  // 90-degree turn (cosine 0) is a corner and a straight run (cosine -1) is not.
  const double c = std::cos(thres_angle / 180.0 * pi);
  // Only edge types are read below, so corners set here do not affect later
  // vertices.
  std::vector<size_t> lines;
  idmat edges;
  // Vertices whose two line edges are too short to give an angle: the first
  // with its edges and their count, in one line after the loop.
  size_t short_count = 0, short_vert = 0, short_edges[2] = {0, 0};
  double short_lengths[2] = {0, 0};
  for (size_t v = 0; v < nv; ++v) {
    if (!on_line(vert_type[v])) continue;
    mesh.vert_adj_edges(v, edges);
    lines.clear();
    for (int64_t i = 0; i < edges.size(); ++i)
      if (edge_type[edges(i)] != 'o') lines.push_back(edges(i));
    // One, or three or more, line edges make a corner at once.
    if (lines.size() != 2) {
      if (!lines.empty()) vert_type[v] = 'c';
      continue;
    }
    // Ends of each edge: 2e runs from the smaller to the larger id.
    const size_t s1 = target[2 * lines[0] + 1], l1 = target[2 * lines[0]];
    const size_t s2 = target[2 * lines[1] + 1], l2 = target[2 * lines[1]];
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = position(mesh, s1)[k] - position(mesh, l1)[k];
      b[k] = position(mesh, s2)[k] - position(mesh, l2)[k];
    }
    // Both towards v or both away from it.
    if (l1 == s2 || s1 == l2)
      for (double& x : a) x = -x;
    const double la = tolv::mesh::vec3::norm(a);
    const double lb = tolv::mesh::vec3::norm(b);
    // The angle is skipped, the first such vertex is kept for the message, and the loop goes on so
    // every vertex is still typed.
    if (la * lb < shortest_product) {
      if (short_count++ == 0) {
        short_vert = v;
        short_edges[0] = lines[0], short_edges[1] = lines[1];
        short_lengths[0] = la, short_lengths[1] = lb;
      }
      continue;
    }
    if (tolv::mesh::vec3::dot(a, b) / (la * lb) > c) vert_type[v] = 'c';
  }
  // Boundary corners of jagged boundaries that the quads do not see.
  if (frames != nullptr && static_cast<size_t>(frames->size()) == 6 * mesh.faces_num) {
    tolv::mesh::line_neighbours next;
    std::vector<double> reach;
    boundary_lines(mesh, edge_type, *frames, next, reach);
    // A corner with boundary neighbours falls back to 'b' when the chords a quad edge away on
    // either side do not meet more sharply than the threshold; a NaN cosine falls back too.
    for (size_t v = 0; v < nv; ++v)
      if (vert_type[v] == 'c' && next[v][0] != tolv::mesh::NO_NEIGHBOUR &&
          !(tolv::mesh::chord_cosine(mesh.verts->data(), next, v, reach[v]) > c))
        vert_type[v] = 'b';
  }
  // The error is returned only after all vertex types are set.
  if (short_count > 0) {
    std::cerr << "-- [ ERROR ] judge corner, edge length is too small! vertex " << short_vert << ": its edges ("
              << target[2 * short_edges[0] + 1] << ", " << target[2 * short_edges[0]] << ") and ("
              << target[2 * short_edges[1] + 1] << ", " << target[2 * short_edges[1]] << ") measure "
              << short_lengths[0] << " and " << short_lengths[1] << "; " << short_count << " of " << nv
              << " vertices have such edges." << std::endl;
    return base_data_code::short_edges;
  }
  return 0;
}

int set_vert_reference_faces(const tri_mesh& mesh, std::vector<size_t>& ref)
{
  const size_t nv = mesh.verts_num, nf = mesh.faces_num;
  ref.assign(nv, nf);
  const auto& ids = *mesh.faces;
  const auto& start = *mesh.face_start;
  // Faces are visited in rising order and only an unset entry is written, so each vertex keeps its
  // lowest-numbered face.
  for (size_t f = 0; f < nf; ++f)
    for (size_t i = start(f); i < start(f + 1); ++i)
      if (ref[ids(i)] == nf) ref[ids(i)] = f;
  size_t unused = 0, first = 0;
  for (size_t v = 0; v < nv; ++v)
    if (ref[v] == nf && unused++ == 0) first = v;
  if (unused > 0) {
    std::cerr << "-- [ ERROR ] vertex " << first << " is in no face (" << unused
              << " such vertices); psi_simple needs every vertex in a face." << std::endl;
    return base_data_code::unused_vertex;
  }
  return 0;
}

int build_vert_face_reference_align(const tri_mesh& mesh, const std::vector<size_t>& ref, const idmat& J,
                                    vert_face_align& vf_ref)
{
  const auto& face = mesh.halfedge_face;
  const auto& next = mesh.halfedge_next;
  const auto& prev = mesh.halfedge_prev;
  if (ref.size() < mesh.verts_num)
    return too_small("build vert face reference align", "reference faces", ref.size(), mesh.verts_num);
  if (static_cast<size_t>(J.size()) < mesh.halfedges_num)
    return too_small("build vert face reference align", "jump types", J.size(), mesh.halfedges_num);
  idmat out;
  // Every face gives an entry to each of its three corners.
  vf_ref.reserve(mesh.verts_num, vf_ref.size() + 3 * mesh.faces_num);
  for (size_t v = 0; v < mesh.verts_num; ++v) {
    const size_t r = ref[v];
    mesh.vert_adj_halfedges(v, out);
    const int64_t n = out.size();
    size_t e0 = NONE;
    // The outgoing half-edge of v that lies in the reference face starts the walk.
    for (int64_t i = 0; i < n && e0 == NONE; ++i)
      if (face[out(i)] == r) e0 = out(i);
    record(vf_ref, v, r, 0);
    if (e0 != NONE) {
      // Each walk crosses at most one edge per outgoing half-edge; the bound
      // only guards against connectivity that is not a fan.
      bool closed = false;
      // Crossing e0 from r gives its twin's face J(e0) quarter turns; next of the twin leaves v
      // again, inside that face.
      size_t k = J(e0), h = next[e0 ^ 1], f = face[h];
      for (int64_t steps = 0; f != NONE && steps <= n; ++steps) {
        if (f == r) {
          closed = true;
          break;
        }
        record(vf_ref, v, f, k);
        // The turns add up modulo 4: J(e0) = 1, then a crossing with J = 3, gives the third face
        // (1 + 3) % 4 = 0.
        k = (k + J(h)) % 4;
        h = next[h ^ 1];
        f = face[h];
      }
      // The forward walk stopped at a boundary, so the faces on the other side of r are reached
      // backwards through prev.
      if (!closed) {
        const size_t p0 = prev[e0];
        k = J(p0);
        h = prev[p0 ^ 1];
        f = face[h];
        for (int64_t steps = 0; f != NONE && f != r && steps <= n; ++steps) {
          record(vf_ref, v, f, k);
          k = (k + J(h)) % 4;
          h = prev[h ^ 1];
          f = face[h];
        }
      }
    }
    // Any face around v that the walks left without an entry gets 0; entries already present are
    // kept.
    for (int64_t i = 0; i < n; ++i)
      if (face[out(i)] != NONE) record(vf_ref, v, face[out(i)], 0);
  }
  return 0;
}

int snap_uv_with_verts_flag(const tri_mesh& mesh, const dmat& F, const std::vector<char>& vert_type,
                            const std::vector<char>& edge_type, const vert_face_align& vf_ref, dmat& uv)
{
  const auto& face = mesh.halfedge_face;
  const char* name = "snap uv with verts flag";
  if (vert_type.size() < mesh.verts_num) return too_small(name, "vertex types", vert_type.size(), mesh.verts_num);
  if (edge_type.size() < mesh.edges_num) return too_small(name, "edge types", edge_type.size(), mesh.edges_num);
  if (static_cast<size_t>(F.size()) < 6 * mesh.faces_num)
    return too_small(name, "frame values", F.size(), 6 * mesh.faces_num);
  if (uv.rows() < 2 || static_cast<size_t>(uv.cols()) < mesh.verts_num)
    return too_small(name, "uv columns", uv.rows() < 2 ? 0 : uv.cols(), mesh.verts_num);
  idmat out;
  for (size_t i = 0; i < mesh.verts_num; ++i) {
    const char t = vert_type[i];
    if (t == 'c') {
      uv(0, i) = std::round(uv(0, i));
      uv(1, i) = std::round(uv(1, i));
      continue;
    }
    if (!on_line(t)) continue;
    mesh.vert_adj_halfedges(i, out);
    size_t h = NONE;
    for (int64_t j = 0; j < out.size(); ++j)
      if (on_line(edge_type[out(j) >> 1])) h = out(j);
    if (h == NONE) continue;  // no such edge: the vertex lies on no line
    // A boundary half-edge may have no face, so its twin's face is used.
    const size_t f = face[h] != NONE ? face[h] : face[h ^ 1];
    const auto it = vf_ref.find(std::make_pair(i, f));
    if (it == vf_ref.end()) {
      std::cerr << "-- [ ERROR ] can not find the related vf_ref of (" << i << ", " << f << ")" << std::endl;
      return base_data_code::no_reference;
    }
    // Rows 0-2 of column f hold the first frame direction and rows 3-5 the second.
    const double* d1 = &F(0, f);
    const double* d2 = &F(3, f);
    const double* a = position(mesh, i);
    const double* b = position(mesh, mesh.halfedge_target[h]);
    const double l1 = tolv::mesh::vec3::norm(d1);
    const double l2 = tolv::mesh::vec3::norm(d2);
    double p1 = 0.0, p2 = 0.0;
    for (int k = 0; k < 3; ++k) {
      p1 += d1[k] / l1 * (b[k] - a[k]);
      p2 += d2[k] / l2 * (b[k] - a[k]);
    }
    // s = 1 when the edge runs more along d1; then v is constant along it, and k quarter turns
    // swap the rows when k is odd: k = 0 rounds row 1, k = 1 rounds row 0.
    const size_t s = std::fabs(p1) > std::fabs(p2) ? 1 : 0;
    const size_t row = (it->second + s) % 2;
    uv(row, i) = std::round(uv(row, i));
  }
  return 0;
}

int snap_psi_with_verts_flag(const std::vector<char>& vert_type, dmat& psi)
{
  for (size_t i = 0; i < vert_type.size(); ++i) {
    // psi holds four values per vertex.
    double* p = psi.data() + 4 * i;
    if (on_line(vert_type[i])) {
      p[3] = 0.0;
      // On equal magnitudes psi2 is the one zeroed.
      if (std::fabs(p[2]) > std::fabs(p[1]))
        p[1] = 0.0;
      else
        p[2] = 0.0;
    } else if (vert_type[i] == 'c') {
      p[1] = p[2] = p[3] = 0.0;
    }
  }
  return 0;
}

int check_bound_feature(const std::vector<char>& vert_type, dmat& uv)
{
  for (size_t i = 0; i < vert_type.size(); ++i) {
    double& u = uv(0, i);
    double& v = uv(1, i);
    if (vert_type[i] == 'c') {
      u = std::round(u);
      v = std::round(v);
    } else if (on_line(vert_type[i])) {
      const double du = std::fabs(u - std::round(u)), dv = std::fabs(v - std::round(v));
      // For u = 2.1, v = 3.4 the distances are 0.1 and 0.4, so only u is rounded, to 2.
      if (dv - 0.001 > du) {
        u = std::round(u);
      } else if (du > dv + 0.001) {
        v = std::round(v);
      } else {
        u = std::round(u);
        v = std::round(v);
      }
    }
  }
  return 0;
}

int get_zero_parts(const std::vector<char>& vert_type, std::vector<size_t>& zero_parts)
{
  // Appends without clearing; the indices address the four-per-vertex psi layout.
  for (size_t i = 0; i < vert_type.size(); ++i) {
    if (on_line(vert_type[i])) {
      zero_parts.push_back(4 * i + 3);
    } else if (vert_type[i] == 'c') {
      zero_parts.insert(zero_parts.end(), {4 * i + 1, 4 * i + 2, 4 * i + 3});
    }
  }
  return 0;
}

int cal_edges_weight(const tri_mesh& mesh, const dmat& duv, dmat& weights)
{
  const size_t ne = mesh.edges_num;
  const int64_t rows = duv.rows();
  weights.resize(ne, 1);
  for (size_t i = 0; i < ne; ++i) {
    double s = 0.0;
    // Column i of duv holds edge i's differences, whatever the number of rows: (3, 4) gives weight
    // 0.2.
    for (int64_t r = 0; r < rows; ++r) s += duv(r, i) * duv(r, i);
    const double n = std::sqrt(s);
    if (n < tolv::zero_tolerance) {
      std::cerr << "-- [ WARNING ] There is one edge with zero (du, dv)!"
                << " | the edge vertices: (" << mesh.halfedge_target[2 * i] << ", " << mesh.halfedge_target[2 * i + 1]
                << ") | reset the edge weight as 1.0 !" << std::endl;
      weights(i) = 1.0;
    } else {
      weights(i) = 1.0 / n;
    }
  }
  return 0;
}

int test_psi_to_uv()
{
  std::cout << "# TEST Psi to uv ..." << std::endl;
  // The samples include zero and one-half components as well as interior points.
  const double samples[5][2] = {{0.1, 0.3}, {0.01, 0.5}, {0.0, 0.5}, {0.9, 0.05}, {0.5, 0.5}};
  for (const auto& s : samples) {
    double psi[4], back[4], u, v;
    cal_psi(s[0], s[1], psi);
    psi_to_uv_with_formula(psi, u, v);
    cal_psi(u, v, back);
    double e = 0.0;
    // The error is only printed, never checked, so the test returns 0 whatever it finds.
    for (int c = 0; c < 4; ++c) e += (back[c] - psi[c]) * (back[c] - psi[c]);
    std::cout << "-- uv : " << u << ", " << v << std::endl;
    std::cout << "-- test error " << std::sqrt(e) << std::endl;
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
