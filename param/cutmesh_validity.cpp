/*
 * Checks a cut-mesh chart against its triangle mesh in two ways. For each interior half-edge it
 * compares the edge's chart vector as seen from each of its faces to pick a quarter-turn
 * transition type. For each face it tests the sign of the chart area. The helpers read cut_uv only
 * through mesh_to_cutmesh_vid, so a seam shows up as two different vectors for one edge, and
 * nothing here writes to the mesh or the chart.
 */
#include "param/cutmesh_validity.hpp"

#include <cmath>
#include <iostream>
#include <utility>

#include "param/best_face_uv.hpp"
#include "param/cut_mesh.hpp"
#include "psi/psi_encoding.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

namespace {

constexpr size_t NONE = tolv::mesh::INVALID_ID;

// Half-edges come in pairs h and h ^ 1 (2e and 2e + 1 for edge e), so h ^ 1 is the twin; an edge
// is interior only when both sides have a face.
bool interior(const tri_mesh& mesh, size_t h)
{
  return mesh.halfedge_face[h] != NONE && mesh.halfedge_face[h ^ 1] != NONE;
}

// Chart vector from s to t taken with the cut vertices of face f.
void chart_vector(const tri_mesh& mesh, const dmat& cut_uv, const idmat& cut_faces, size_t f, size_t s, size_t t,
                  dmat& d)
{
  const idmat& faces = *mesh.faces;
  // Both ends are mapped through the same face f, so d is the edge as drawn in that face's copy of
  // the chart.
  const size_t cs = mesh_to_cutmesh_vid(faces, cut_faces, f, s), ct = mesh_to_cutmesh_vid(faces, cut_faces, f, t);
  d(0) = cut_uv(0, ct) - cut_uv(0, cs);
  d(1) = cut_uv(1, ct) - cut_uv(1, cs);
}

// Whether the faces of half-edge h use different cut vertices at either end.
bool is_seam(const tri_mesh& mesh, const idmat& cut_faces, size_t h)
{
  const idmat& faces = *mesh.faces;
  const size_t F = mesh.halfedge_face[h], G = mesh.halfedge_face[h ^ 1];
  // The two ends of the edge: the target of h and the target of its twin, which is h's source.
  for (size_t v : {mesh.halfedge_target[h], mesh.halfedge_target[h ^ 1]})
    if (mesh_to_cutmesh_vid(faces, cut_faces, F, v) != mesh_to_cutmesh_vid(faces, cut_faces, G, v)) return true;
  return false;
}

}  // namespace

int set_edges_type_with_cutmesh(const tri_mesh& mesh, const dmat& cut_uv, const idmat& cut_faces,
                                std::vector<char>& types, double threshold)
{
  // Every half-edge starts at 5, so boundary half-edges and poorly matching edges keep it.
  types.assign(mesh.halfedges_num, 5);
  dmat d0(2, 1), d1(2, 1);
  for (size_t h = 0; h < mesh.halfedges_num; ++h) {
    if (!interior(mesh, h)) continue;
    const size_t s = mesh.halfedge_target[h ^ 1], t = mesh.halfedge_target[h];
    chart_vector(mesh, cut_uv, cut_faces, mesh.halfedge_face[h], s, t, d0);
    chart_vector(mesh, cut_uv, cut_faces, mesh.halfedge_face[h ^ 1], s, t, d1);
    // k starts out of range; unless best_edge_rot sets it to 0..3, the test below fails and the
    // type stays 5.
    size_t k = NONE;
    const double misfit = best_edge_rot(d0, d1, k);
    const double l0 = std::sqrt(d0(0) * d0(0) + d0(1) * d0(1)), l1 = std::sqrt(d1(0) * d1(0) + d1(1) * d1(1));
    // The allowance scales with the mean edge length: with |d0| = |d1| = 2 and threshold 1e-10, a
    // misfit up to 0.5 · 4 · 1e-10 = 2e-10 is accepted.
    if (k <= 3 && misfit <= 0.5 * (l0 + l1) * threshold) types[h] = static_cast<char>(k);
  }
  return 0;
}

int judge_valid_face_with_cutmesh(const dmat& cut_uv, const idmat& cut_faces, std::vector<char>& flags,
                                  double threshold)
{
  const size_t nf = static_cast<size_t>(cut_faces.size()) / 3;
  flags.assign(nf, 0);
  const size_t* c = cut_faces.data();
  for (size_t f = 0; f < nf; ++f) {
    // cut_uv is 2 x nc, stored column by column, so the (u, v) of cut vertex c starts at element
    // 2c.
    const double* p0 = cut_uv.data() + 2 * c[3 * f];
    const double* p1 = cut_uv.data() + 2 * c[3 * f + 1];
    const double* p2 = cut_uv.data() + 2 * c[3 * f + 2];
    const double a[2] = {p1[0] - p0[0], p1[1] - p0[1]}, b[2] = {p2[0] - p0[0], p2[1] - p0[1]};
    // The test is written as a negated >= so that a NaN area also sets the flag; a = (1, 0), b =
    // (0, 1) gives 1 and passes, and swapping them gives −1 and is flagged.
    if (!(vector2d_cross(a, b) >= threshold)) flags[f] = 1;
  }
  return 0;
}

int set_faces_flag_with_cutmesh(const tri_mesh&, const dmat& cut_uv, const idmat& cut_faces, const std::vector<char>&,
                                std::vector<char>& flags_out, double threshold)
{
  return judge_valid_face_with_cutmesh(cut_uv, cut_faces, flags_out, threshold) != 0 ? 1 : 0;
}

int extract_invalid_region_with_seam_edges_and_fold_over_faces(const tri_mesh& mesh, const dmat& cut_uv,
                                                               const idmat& cut_faces, std::vector<char>& flags)
{
  std::vector<char> types;
  if (set_edges_type_with_cutmesh(mesh, cut_uv, cut_faces, types, tolv::zero_tolerance) != 0)
    return cutmesh_code::transitions;
  // flags is passed as both input and output; the input is not read, and the area test resizes it
  // to one entry per face before transition flags are added.
  if (set_faces_flag_with_cutmesh(mesh, cut_uv, cut_faces, flags, flags, tolv::zero_tolerance) != 0)
    return cutmesh_code::fold_over;
  for (size_t h = 0; h < mesh.halfedges_num; ++h)
    if (interior(mesh, h) && types[h] > 3) flags[mesh.halfedge_face[h]] = 1;
  size_t count = 0;
  for (char f : flags) count += f == 1;
  std::cout << "-- Face number of invalid region (singular region): " << count << std::endl;
  return 0;
}

int extract_sing_region_with_seam_edges(const boost::property_tree::ptree&, const tri_mesh& mesh, const dmat& cut_uv,
                                        const idmat& cut_faces, dmat& flags)
{
  flags = dmat(static_cast<int64_t>(mesh.faces_num), 1);
  std::vector<char> types;
  set_edges_type_with_cutmesh(mesh, cut_uv, cut_faces, types, tolv::zero_tolerance);
  size_t count = 0;
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    // Edge e is judged by its half-edge 2e only; both its faces are then flagged whatever the type
    // of 2e + 1.
    if (!interior(mesh, 2 * e) || types[2 * e] <= 3) continue;
    ++count;
    flags(mesh.halfedge_face[2 * e]) = 1.0;
    flags(mesh.halfedge_face[2 * e + 1]) = 1.0;
  }
  std::cout << "-- The edge with seam number: " << count << std::endl;
  return 0;
}

int check_edge_trans(const tri_mesh& mesh, const dmat& cut_uv, const idmat& cut_faces, double threshold)
{
  std::vector<char> types;
  return set_edges_type_with_cutmesh(mesh, cut_uv, cut_faces, types, threshold) != 0 ? cutmesh_code::check_transitions
                                                                                     : 0;
}

int check_UV_area(const dmat& cut_uv, const idmat& cut_faces, double threshold)
{
  std::vector<char> flags;
  return judge_valid_face_with_cutmesh(cut_uv, cut_faces, flags, threshold) != 0 ? cutmesh_code::check_fold_over : 0;
}

int extract_cut_edges(const std::string&, const tri_mesh& mesh, const dmat&, const idmat& cut_faces)
{
  std::vector<std::pair<size_t, size_t>> seam;
  for (size_t e = 0; e < mesh.edges_num; ++e)
    if (interior(mesh, 2 * e) && is_seam(mesh, cut_faces, 2 * e))
      seam.emplace_back(mesh.halfedge_target[2 * e + 1], mesh.halfedge_target[2 * e]);
  return 0;
}

}  // namespace morse
}  // namespace tolv
