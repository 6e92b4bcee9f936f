// Integer points of the parameterisation: quad vertices and quad centres,
// their border types, duplicate classes and 3-D positions.
#include <cmath>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "extract/quad_ext.hpp"
#include "frame/surface_jump_type.hpp"
#include "geometry/predicates.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "mesh/union_find_set.hpp"

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;

integer_point_count count_integer_points(const dmat& uv, const idmat& cut_faces)
{
  integer_point_count c;
  if (uv.rows() != 2) return c;  // a shape the readers and the refinement refuse
  const std::size_t nf = static_cast<std::size_t>(cut_faces.cols());
  for (std::size_t f = 0; f < nf; ++f) {
    const double* T[3] = {&uv(0, cut_faces(0, f)), &uv(0, cut_faces(1, f)), &uv(0, cut_faces(2, f))};
    // u_n counts the integers in the face's u range: u in [0.2, 2.7] gives floor 2 - ceil 1 + 1 =
    // 2, and a range with no integer, such as [0.2, 0.7], gives 0.
    const double u_n = std::floor(std::fmax(T[0][0], std::fmax(T[1][0], T[2][0]))) -
                       std::ceil(std::fmin(T[0][0], std::fmin(T[1][0], T[2][0]))) + 1;
    const double v_n = std::floor(std::fmax(T[0][1], std::fmax(T[1][1], T[2][1]))) -
                       std::ceil(std::fmin(T[0][1], std::fmin(T[1][1], T[2][1]))) + 1;
    // The product counts the integer pairs in the face's bounding box, which is at least the
    // number of points inside the face.
    c.estimate += std::fmax(u_n, 0) * std::fmax(v_n, 0);
  }
  // The allowance is 16 points per face plus 4096, so 100 faces allow 5696.
  c.bound = 16.0 * static_cast<double>(nf) + 4096;
  const double far = 1073741824.0;  // 2^30
  for (long i = 0; i < uv.cols(); ++i)
    if (!(std::fabs(uv(0, i)) <= far && std::fabs(uv(1, i)) <= far) && c.far_count++ == 0)
      c.far_vertex = static_cast<std::size_t>(i);
  return c;
}

// A count as a whole number, or in scientific form from 1e15.
static std::string whole(double x)
{
  std::ostringstream os;
  if (x < 1e15)
    os << std::fixed << std::setprecision(0) << x;
  else
    os << std::setprecision(3) << x;
  return os.str();
}

int check_integer_point_count(const dmat& uv, const idmat& cut_faces, const std::string& source)
{
  const integer_point_count c = count_integer_points(uv, cut_faces);
  // The test is negated so that a NaN estimate also fails.
  if (!(c.estimate <= c.bound)) {
    std::cerr << "# [ ERROR ] the parameterisation of " << source << " gives up to " << whole(c.estimate)
              << " integer points, more than the " << whole(c.bound) << " its " << cut_faces.cols()
              << " faces can hold (16 per face and 4096): its (u, v) are too large for the mesh." << std::endl;
    return integer_points_code::too_many;
  }
  return check_uv_range(uv, source, "cut vertex");
}

int check_uv_range(const dmat& uv, const std::string& source, const char* what)
{
  // With no faces the estimate stays zero, and only the range scan over all cut vertices matters.
  const integer_point_count c = count_integer_points(uv, idmat(3, 0));
  if (c.far_count == 0) return 0;
  std::cerr << "# [ ERROR ] the parameterisation of " << source << ": " << what << " " << c.far_vertex
            << " has a (u, v) beyond 2^30 in magnitude; " << c.far_count << " of " << uv.cols() << " are such."
            << std::endl;
  return integer_points_code::out_of_range;
}

int extract_integers(const tri_mesh& mesh, const dmat& uv, const idmat& cut_faces, const std::vector<char>& face_flag,
                     std::vector<integer_point>& points, point_type_map& types, double offset)
{
  const std::size_t nf = mesh.faces_num;
  for (std::size_t f = 0; f < nf; ++f) {
    // Faces flagged 1 yield no integer points.
    if (face_flag[f] == 1) continue;
    const double* T[3] = {&uv(0, cut_faces(0, f)), &uv(0, cut_faces(1, f)), &uv(0, cut_faces(2, f))};
    // Shifted bounds may be rounded, but rounding is monotone and keeps
    // integers, so no candidate is lost; the exact tests below decide.
    const double u_lo = std::ceil(std::fmin(T[0][0], std::fmin(T[1][0], T[2][0])) + offset);
    const double u_hi = std::fmax(T[0][0], std::fmax(T[1][0], T[2][0])) + offset;
    const double v_lo = std::ceil(std::fmin(T[0][1], std::fmin(T[1][1], T[2][1])) + offset);
    const double v_hi = std::fmax(T[0][1], std::fmax(T[1][1], T[2][1])) + offset;
    for (double u = u_lo; u <= u_hi; u += 1.0)
      for (double v = v_lo; v <= v_hi; v += 1.0) {
        // Candidates are integers of the shifted chart, and the test point undoes the shift: with
        // offset 0.5, the candidate (3, 5) is tested as (2.5, 4.5) and stored as (3, 5).
        const double p[2] = {u - offset, v - offset};
        const double o0 = orient2d(T[0], T[1], p);
        // A point is kept when none of the three orientations is negative, which means inside a
        // positively oriented triangle or on its boundary.
        if (o0 < 0) continue;
        const double o1 = orient2d(T[1], T[2], p);
        if (o1 < 0) continue;
        const double o2 = orient2d(T[2], T[0], p);
        if (o2 < 0) continue;
        const std::size_t i = points.size();
        char type = 0, k = 0;
        // A zero orientation puts the point on a side: o0 on T0T1, o1 on T1T2, o2 on T2T0. Two
        // zeros mark the shared corner, e.g. o0 and o1 both zero give corner 1, and a single zero
        // gives the side starting at corner k. Points on sides or corners are recorded once for
        // each face that contains them.
        if (o0 == 0 && o1 == 0)
          type = 'v', k = 1;
        else if (o0 == 0 && o2 == 0)
          type = 'v', k = 0;
        else if (o0 == 0)
          type = 'e', k = 0;
        else if (o1 == 0 && o2 == 0)
          type = 'v', k = 2;
        else if (o1 == 0)
          type = 'e', k = 1;
        else if (o2 == 0)
          type = 'e', k = 2;
        // Interior points get no type entry.
        if (type != 0) types.emplace(i, std::make_pair(type, k));
        points.push_back({static_cast<int32_t>(std::lround(u)), static_cast<int32_t>(std::lround(v)), f});
      }
  }
  return 0;
}

int get_vert_and_edge_integers(const tri_mesh& mesh, const std::vector<integer_point>& points,
                               const point_type_map& types, element_records_map& hedge_map,
                               element_records_map& vert_map)
{
  for (const auto& [i, tk] : types) {
    const std::size_t f = points[i].face;
    const std::size_t k = static_cast<std::size_t>(tk.second);
    if (tk.first == 'v') {
      // A corner point is filed under the mesh vertex at that corner of f.
      vert_map[(*mesh.faces)(3 * f + k)].push_back(i);
      continue;
    }
    const std::size_t h = face_corner_halfedge(mesh, f, k);
    // The function stops at the first side point that has no half-edge; points filed before it
    // remain in the maps.
    if (h == INVALID_ID) return integer_points_code::no_halfedge;
    hedge_map[h].push_back(i);
  }
  return 0;
}

int get_invalid_IP(const tri_mesh& mesh, const std::vector<char>& hedge_flag, const element_records_map& hedge_map,
                   const element_records_map& vert_map, std::unordered_set<std::size_t>& invalid)
{
  for (const auto& [h, records] : hedge_map)
    if (hedge_flag[h] > 3) invalid.insert(records.begin(), records.end());
  idmat out;
  for (const auto& [v, records] : vert_map) {
    mesh.vert_adj_halfedges(v, out);
    bool bad = false;
    // A corner point is invalid when any half-edge that vert_adj_halfedges lists for its vertex
    // has a flag above 3.
    for (std::size_t i = 0; i < static_cast<std::size_t>(out.size()) && !bad; ++i) bad = hedge_flag[out(i)] > 3;
    if (bad) invalid.insert(records.begin(), records.end());
  }
  return 0;
}

int search_duplicated_integers(const tri_mesh& mesh, const std::vector<char>& hedge_flag, const dmat& hedges_trans,
                               const std::vector<integer_point>& points, const element_records_map& hedge_map,
                               const element_records_map& vert_map, std::vector<std::size_t>& roots)
{
  tolv::union_find_set sets(points.size());
  for (const auto& [v, records] : vert_map)
    for (std::size_t j = 1; j < records.size(); ++j) sets.set_union(records[0], records[j]);

  std::map<std::pair<long, long>, std::size_t> images;
  for (const auto& [h, records] : hedge_map) {
    // Matching uses only half-edges with a face on both sides, a flag of 3 or below, and a twin
    // that also carries side points.
    if (mesh.halfedge_face[h] == INVALID_ID || mesh.halfedge_face[h ^ 1] == INVALID_ID) continue;
    if (hedge_flag[h] > 3) continue;
    const auto twin = hedge_map.find(h ^ 1);
    if (twin == hedge_map.end()) continue;
    double R[4];
    tolv::surf_frame::quad_surf_jump::rot(static_cast<std::size_t>(hedge_flag[h]), R);
    const double t[2] = {hedges_trans(0, h), hedges_trans(1, h)};
    images.clear();
    for (const std::size_t r : records) {
      const double u = points[r].u, v = points[r].v;
      // Each side point of h is carried into the twin's chart by the transition of h, y = R x +
      // t(h), and rounded to the nearest integer pair.
      const double y[2] = {R[0] * u + R[2] * v + t[0], R[1] * u + R[3] * v + t[1]};
      images.emplace(std::make_pair(std::lround(y[0]), std::lround(y[1])), r);
    }
    for (const std::size_t s : twin->second) {
      // A twin point joins the class of the image with exactly its integer coordinates. Each
      // shared side is met from both of its half-edges, so matching is tried in both directions.
      const auto it = images.find(std::make_pair(long(points[s].u), long(points[s].v)));
      if (it != images.end()) sets.set_union(s, it->second);
    }
  }

  roots.resize(points.size());
  // roots[i] is the class representative of point i, and points with equal roots are one point of
  // the surface.
  for (std::size_t i = 0; i < points.size(); ++i) roots[i] = sets.find(i);
  return 0;
}

int calculate_integer_3d_coords(const tri_mesh& mesh, const dmat& uv, const idmat& cut_faces,
                                const std::vector<std::vector<std::size_t>>& face_points,
                                const std::vector<integer_point>& points, std::vector<double>& coords)
{
  coords.assign(3 * points.size(), 0.0);
  const dmat& V = *mesh.verts;
  for (std::size_t f = 0; f < face_points.size(); ++f) {
    if (face_points[f].empty()) continue;
    const double* T0 = &uv(0, cut_faces(0, f));
    const double* T1 = &uv(0, cut_faces(1, f));
    const double* T2 = &uv(0, cut_faces(2, f));
    const double m00 = T1[0] - T0[0], m10 = T1[1] - T0[1], m01 = T2[0] - T0[0], m11 = T2[1] - T0[1];
    const double det = m00 * m11 - m01 * m10;
    // The inverse of M = [T1 - T0, T2 - T0] turns a chart offset from T0 into the barycentric
    // weights b0 and b1 of corners 1 and 2.
    const double i00 = m11 / det, i01 = -m01 / det, i10 = -m10 / det, i11 = m00 / det;
    const double* X0 = &V(0, (*mesh.faces)(3 * f));
    const double* X1 = &V(0, (*mesh.faces)(3 * f + 1));
    const double* X2 = &V(0, (*mesh.faces)(3 * f + 2));
    for (const std::size_t r : face_points[f]) {
      const double du = points[r].u - T0[0], dv = points[r].v - T0[1];
      const double b0 = i00 * du + i01 * dv, b1 = i10 * du + i11 * dv;
      // The same weights applied to the 3-D corners give the position. For a chart (0,0), (2,0),
      // (0,2), the point (1,1) has b0 = b1 = 0.5, which lands on the midpoint of the 3-D side
      // X1X2.
      for (int c = 0; c < 3; ++c) coords[3 * r + c] = (X1[c] - X0[c]) * b0 + (X2[c] - X0[c]) * b1 + X0[c];
    }
  }
  return 0;
}

// Appends every record id, ascending, to the list of its face.
static void group_by_face(std::size_t nf, const std::vector<integer_point>& points,
                          std::vector<std::vector<std::size_t>>& face_points)
{
  face_points.resize(nf);
  for (std::size_t i = 0; i < points.size(); ++i) face_points[points[i].face].push_back(i);
}

int quad_ext::extract_qv()
{
  // Quad vertices are found in the unshifted charts, and their types are kept in qv_types.
  if (extract_integers(mesh, cut_uv, cut_faces, face_flag, qv, qv_types) != 0) return quad_ext_code::step_failed;
  group_by_face(mesh.faces_num, qv, face_qv);
  element_records_map hedge_map, vert_map;
  get_vert_and_edge_integers(mesh, qv, qv_types, hedge_map, vert_map);
  get_invalid_IP(mesh, hedge_flag, hedge_map, vert_map, invalid_qv);
  if (search_duplicated_integers(mesh, hedge_flag, hedges_trans, qv, hedge_map, vert_map, qv_parent) != 0)
    return quad_ext_code::step_failed;
  for (const auto& [v, records] : vert_map)
    if (vert_type[v] == 'b' || vert_type[v] == 'c' || vert_type[v] == 'f') bf_qv.insert(records.begin(), records.end());
  for (const auto& [h, records] : hedge_map)
    if (edge_type[h >> 1] == 'b' || edge_type[h >> 1] == 'f') bf_qv.insert(records.begin(), records.end());
  // 3-D positions are computed only for quad vertices, each from the chart of the face it was
  // recorded on.
  return calculate_integer_3d_coords(mesh, cut_uv, cut_faces, face_qv, qv, qv_coords);
}

int quad_ext::extract_hv()
{
  // Centres are the points (U - 1/2, V - 1/2), tested exactly against the
  // charts themselves (adding 1/2 to non-dyadic (u, v) values would round and
  // could move a centre off its face). Their integer pairs (U, V) live in the
  // charts shifted by (1/2, 1/2), where a transition translates by
  // t(h) + (I - R_k)(1/2, 1/2), not by t(h).
  point_type_map types;
  if (extract_integers(mesh, cut_uv, cut_faces, face_flag, hv, types, 0.5) != 0) return quad_ext_code::step_failed;
  group_by_face(mesh.faces_num, hv, face_hv);
  element_records_map hedge_map, vert_map;
  get_vert_and_edge_integers(mesh, hv, types, hedge_map, vert_map);
  dmat shifted_trans(hedges_trans);
  for (std::size_t h = 0; h < static_cast<std::size_t>(shifted_trans.cols()); ++h) {
    // Half-edges without transition keep their translation, since they are never matched.
    if (hedge_flag[h] > 3) continue;
    double R[4];
    tolv::surf_frame::quad_surf_jump::rot(static_cast<std::size_t>(hedge_flag[h]), R);
    // R[0] + R[2] is row 0 of R applied to (1, 1). For example, a half turn R = -I adds (1, 1) to
    // t(h), and the identity adds nothing.
    shifted_trans(0, h) += 0.5 - 0.5 * (R[0] + R[2]);
    shifted_trans(1, h) += 0.5 - 0.5 * (R[1] + R[3]);
  }
  // Centres get no invalid set and no 3-D coordinates here.
  return search_duplicated_integers(mesh, hedge_flag, shifted_trans, hv, hedge_map, vert_map, hv_parent);
}

}  // namespace morse
}  // namespace tolv
