// Face, vertex and edge normals and per-face local frames.
#include "geometry/mesh_calculate.hpp"

#include <cmath>
#include <iostream>

#include "mesh/vec3.hpp"
#include "matrix/tolerances.hpp"

namespace {

// A face normal within unit_normal_slack of unit length is one; a face
// whose area is above sliver_share of its longest edge squared is no sliver;
// a vertex whose summed face normals are not longer than least_normal_sum
// gets no normal.
constexpr double unit_normal_slack = 1e-8;
constexpr double sliver_share = 1e-6;
constexpr double least_normal_sum = 1e-9;

}  // namespace

namespace tolv {
namespace mesh {

namespace {

using pelmora::matrix::all;

using vec3::cross;
using vec3::norm;

// (b - a) x (c - a).
inline void triangle_cross(const double* a, const double* b, const double* c, double* n)
{
  const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  cross(ab, ac, n);
}

// Vertex id j of face f.
inline std::size_t face_vert(const halfedge_mesh& mesh, std::size_t f, std::size_t j)
{
  // face_start(f) is the offset of face f's first vertex in the flat faces list, and face_start(f
  // + 1) - face_start(f) is its vertex count.
  return (*mesh.faces)((*mesh.face_start)(f) + j);
}

}  // namespace

int calculate_face_normal(const double* a, const double* b, const double* c, double* n, double eps)
{
  // The cross product's length is twice the triangle's area, and eps is compared against that
  // length. Example: (0,0,0), (1,0,0), (0,1,0) give n = (0,0,1) with length 1, an area of 0.5.
  triangle_cross(a, b, c, n);
  const double len = norm(n);
  // On failure n is zeroed, so the caller never receives a partial vector.
  if (len < eps) {
    n[0] = n[1] = n[2] = 0.0;
    return mesh_calculate_code::no_normal;
  }
  for (int i = 0; i < 3; ++i) n[i] /= len;
  return 0;
}

double calculate_face_area(const double* a, const double* b, const double* c)
{
  double n[3];
  triangle_cross(a, b, c, n);
  return 0.5 * norm(n);
}

int calculate_face_normal(const halfedge_mesh& mesh, dmat& normals)
{
  normals.resize(3, static_cast<long>(mesh.faces_num));
  dmat n(3, 1);
  std::size_t bad = 0, first = 0;
  for (std::size_t f = 0; f < mesh.faces_num; ++f) {
    mesh.cal_face_norm(f, n);
    // A normal is accepted only at unit length within the slack. The negated test also rejects
    // NaN, and the column of a rejected face is not written.
    if (!(std::fabs(pelmora::matrix::norm(n) - 1.0) <= unit_normal_slack)) {
      // Bad faces are counted, and the first one is kept for the single message below.
      if (bad++ == 0) first = f;
      continue;
    }
    for (int r = 0; r < 3; ++r) normals(r, f) = n(r);
  }
  // One line for all faces without a normal: zero area (coincident or
  // collinear corners), or a sound shape whose size is beyond what the
  // computation takes (an area below the mesh's eps, or one that overflows).
  if (bad > 0) {
    const std::size_t s = (*mesh.face_start)(first), k = (*mesh.face_start)(first + 1) - s;
    double longest = 0;
    // The modulo closes the loop, pairing the last vertex with the first.
    for (std::size_t j = 0; j < k; ++j) {
      const double* a = &(*mesh.verts)(0, face_vert(mesh, first, j));
      const double* b = &(*mesh.verts)(0, face_vert(mesh, first, (j + 1) % k));
      const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      longest = std::fmax(longest, norm(d));
    }
    const double area = mesh.cal_face_area(first);
    std::cerr << "-- [ ERROR ] face " << first;
    // Example: a unit right triangle has area 0.5 and longest edge sqrt(2), so its share is 0.25,
    // far above sliver_share. That counts as a sound shape.
    if (!std::isfinite(area) || !std::isfinite(longest))
      std::cerr << " has an area that is not finite (longest edge " << longest
                << "): the mesh is too large to compute with; " << bad << " of " << mesh.faces_num
                << " faces have no normal." << std::endl;
    else if (longest > 0 && area > sliver_share * longest * longest)
      std::cerr << " has an area of " << area << ", below the smallest the computation takes (" << mesh.eps
                << "), with a sound shape (longest edge " << longest << "): the mesh is too small to compute with; "
                << bad << " of " << mesh.faces_num << " faces have no normal." << std::endl;
    else
      std::cerr << " has zero area and no normal; " << bad << " of " << mesh.faces_num << " faces have zero area."
                << std::endl;
    // This returns only after every face has been visited, so all faces with a sound normal have
    // been written.
    return mesh_calculate_code::no_normal;
  }
  return 0;
}

int calculate_face_normal(const dmat& verts, const idmat& tris, dmat& normals)
{
  // The list holds three ids per triangle; a remainder of one or two ids is dropped by the integer
  // division.
  const auto nt = tris.size() / 3;
  const auto nv = static_cast<std::size_t>(verts.cols());
  normals.resize(3, nt);
  for (long t = 0; t < nt; ++t) {
    const std::size_t ids[3] = {tris(3 * t), tris(3 * t + 1), tris(3 * t + 2)};
    if (ids[0] >= nv || ids[1] >= nv || ids[2] >= nv) {
      std::cout << "-- [ ERROR ] vertex id out of range, face id: " << t << std::endl;
      return mesh_calculate_code::bad_id;
    }
    double n[3];
    triangle_cross(&verts(0, ids[0]), &verts(0, ids[1]), &verts(0, ids[2]), n);
    const double len = norm(n);
    // The loop stops at the first such triangle. Earlier columns are written and later ones are
    // not.
    if (len < tolv::zero_tolerance) {
      std::cout << "-- [ ERROR ] a triangle with very small area, can not calculate the normal,"
                << " face id: " << t << std::endl;
      return mesh_calculate_code::no_normal;
    }
    for (int r = 0; r < 3; ++r) normals(r, t) = n[r] / len;
  }
  return 0;
}

int calculate_vertex_normal(const halfedge_mesh& mesh, const dmat& face_normals, dmat& vert_normals)
{
  vert_normals.resize(3, static_cast<long>(mesh.verts_num));
  idmat faces;
  for (std::size_t v = 0; v < mesh.verts_num; ++v) {
    // The normal is an unweighted sum of unit face normals. Example: (0,0,1) and (1,0,0) sum to
    // (1,0,1), giving (0.707, 0, 0.707). A vertex with no faces, or with cancelling normals, gets
    // zeros.
    mesh.vert_adj_faces(v, faces);
    double sum[3] = {0.0, 0.0, 0.0};
    for (long i = 0; i < faces.size(); ++i) {
      for (int r = 0; r < 3; ++r) sum[r] += face_normals(r, faces(i));
    }
    const double len = norm(sum);
    for (int r = 0; r < 3; ++r) vert_normals(r, v) = len > least_normal_sum ? sum[r] / len : 0.0;
  }
  return 0;
}

int calculate_edge_normal(const halfedge_mesh& mesh, const dmat& face_normals, dmat& edge_normals)
{
  edge_normals.resize(3, static_cast<long>(mesh.edges_num));
  for (std::size_t e = 0; e < mesh.edges_num; ++e) {
    // Half-edges 2e and 2e + 1 are the two sides of edge e; a boundary side holds INVALID_ID.
    const std::size_t f[2] = {mesh.halfedge_face[2 * e], mesh.halfedge_face[2 * e + 1]};
    // An edge without faces aborts the loop; later edges are left unwritten.
    if (f[0] == INVALID_ID && f[1] == INVALID_ID) {
      for (int r = 0; r < 3; ++r) edge_normals(r, e) = 0.0;
      std::cerr << "-- [ ERROR ] edge no adj face." << std::endl;
      return mesh_calculate_code::no_face;
    }
    double sum[3] = {0.0, 0.0, 0.0};
    for (const std::size_t face : f) {
      if (face == INVALID_ID) continue;
      for (int r = 0; r < 3; ++r) sum[r] += face_normals(r, face);
    }
    const double len = norm(sum);
    // Opposite face normals cancel, so that edge gets a zero normal and the loop goes on.
    if (len < tolv::round_off_tolerance) {
      std::cerr << "-- [ WARNING ] zeros length of edge norm" << std::endl;
      for (int r = 0; r < 3; ++r) edge_normals(r, e) = 0.0;
      continue;
    }
    for (int r = 0; r < 3; ++r) edge_normals(r, e) = sum[r] / len;
  }
  return 0;
}

int define_face_local_crossframe(const halfedge_mesh& mesh, const dmat& face_normals, dmat& frames)
{
  // Rows 0 to 2 hold u, an edge direction, and rows 3 to 5 hold n x u normalised. With a unit n,
  // the two span the face plane at right angles.
  frames.resize(6, static_cast<long>(mesh.faces_num));
  const dmat& v = *mesh.verts;
  for (std::size_t f = 0; f < mesh.faces_num; ++f) {
    const std::size_t f0 = face_vert(mesh, f, 0), f1 = face_vert(mesh, f, 1), f2 = face_vert(mesh, f, 2);
    double u[3] = {v(0, f1) - v(0, f0), v(1, f1) - v(1, f0), v(2, f1) - v(2, f0)};
    double ulen = norm(u);
    // A first edge shorter than eps is replaced by the edge from vertex 1 to vertex 2.
    if (ulen < mesh.eps) {
      for (int r = 0; r < 3; ++r) u[r] = v(r, f2) - v(r, f1);
      ulen = norm(u);
      if (ulen < mesh.eps) {
        std::cerr << "-- [ ERROR ] definite face reference!!!" << std::endl;
        return mesh_calculate_code::no_frame;
      }
    }
    for (double& x : u) x /= ulen;
    const double n[3] = {face_normals(0, f), face_normals(1, f), face_normals(2, f)};
    double w[3];
    cross(n, u, w);
    const double wlen = norm(w);
    // w is short when the face normal is zero or lies along u.
    if (wlen < mesh.eps) {
      std::cerr << "-- [ ERROR ] define local frame, norm small " << wlen << std::endl;
      return mesh_calculate_code::no_frame;
    }
    for (int r = 0; r < 3; ++r) {
      frames(r, f) = u[r];
      frames(r + 3, f) = w[r] / wlen;
    }
  }
  return 0;
}

int define_face_local_crossframe(const halfedge_mesh& mesh, dmat& frames)
{
  dmat normals;
  // If any face lacks a normal, frames is left as it was.
  if (calculate_face_normal(mesh, normals) != 0) return mesh_calculate_code::no_normal;
  return define_face_local_crossframe(mesh, normals, frames);
}

}  // namespace mesh
}  // namespace tolv
