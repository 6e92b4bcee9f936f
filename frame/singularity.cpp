#include "frame/singularity.hpp"

#include <cmath>
#include <cstdint>
#include <deque>
#include <iostream>
#include <utility>
#include <vector>

#include "frame/surface_jump_type.hpp"
#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/vec3.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace surf_frame {

namespace vec3 = tolv::mesh::vec3;

namespace {

constexpr size_t NOT_SET = 5;

const double* column(const dmat& M, long rows, size_t c) { return M.data() + rows * static_cast<long>(c); }

// One line and false when a matrix holds fewer elements than the mesh needs.
bool covers(const char* who, const char* what, long size, long rows, size_t count)
{
  if (size >= rows * static_cast<long>(count)) return true;
  std::cerr << "-- [ ERROR: " << who << " ] " << what << " holds " << size << " values, the mesh needs " << rows
            << " x " << count << "\n";
  return false;
}

bool normals_and_frames_cover(const char* who, const tri_mesh& mesh, const dmat& N, const dmat& F)
{
  return covers(who, "the normal matrix", N.size(), 3, mesh.faces_num) &&
         covers(who, "the frame field", F.size(), 6, mesh.faces_num);
}

bool edge_types_cover(const char* who, const tri_mesh& mesh, const std::vector<char>& edge_type)
{
  return covers(who, "the edge type list", static_cast<long>(edge_type.size()), 1, mesh.edges_num);
}

// Copies a frame with both directions scaled to unit length.
void unit_copy(const double* F, double* out)
{
  for (int i = 0; i < 6; ++i) out[i] = F[i];
  vec3::normalize(out);
  vec3::normalize(out + 3);
}

// Keeps the direction of f closer to the edge direction t and rebuilds the
// other as its quarter turn about n; on a tie v stays and u is rebuilt.
void keep_edge_direction(double* f, const double* n, const double* t)
{
  double* u = f;
  double* v = f + 3;
  double rebuilt[3];
  if (std::fabs(vec3::dot(t, u)) > std::fabs(vec3::dot(t, v))) {
    vec3::cross(n, u, rebuilt);
    for (int i = 0; i < 3; ++i) v[i] = rebuilt[i];
  } else {
    vec3::cross(v, n, rebuilt);
    for (int i = 0; i < 3; ++i) u[i] = rebuilt[i];
  }
}

// t = position of a - position of b.
void edge_vector(const tri_mesh& mesh, size_t a, size_t b, double* t)
{
  const dmat& V = *mesh.verts;
  for (int i = 0; i < 3; ++i) t[i] = V(3 * static_cast<long>(a) + i) - V(3 * static_cast<long>(b) + i);
}

// Jump type from face a to face b across edge e, compared through unit
// copies of the frames in G; on a feature edge with faces on both sides each
// copy keeps the direction closer to the edge.
size_t unit_frame_jump(const tri_mesh& mesh, const dmat& N, const std::vector<char>& edge_type, const dmat& G, size_t a,
                       size_t b, size_t e)
{
  double fa[6], fb[6];
  unit_copy(column(G, 6, a), fa);
  unit_copy(column(G, 6, b), fb);
  const size_t h = 2 * e;
  if (edge_type[e] == 'f' && mesh.halfedge_face[h] != tolv::mesh::INVALID_ID &&
      mesh.halfedge_face[h + 1] != tolv::mesh::INVALID_ID) {
    double t[3];
    edge_vector(mesh, mesh.halfedge_target[h], mesh.halfedge_target[h + 1], t);
    vec3::normalize(t);
    keep_edge_direction(fa, column(N, 3, a), t);
    keep_edge_direction(fb, column(N, 3, b), t);
  }
  return quad_surf_jump::jump(column(N, 3, a), column(N, 3, b), fa, fb);
}

// Jump type from the frame of face a to the boundary frame of its half-edge
// h, whose opposite has no face.
size_t boundary_jump(const tri_mesh& mesh, const dmat& N, const dmat& F, size_t a, size_t h)
{
  const double* n = column(N, 3, a);
  double f[6];
  unit_copy(column(F, 6, a), f);
  double t[3];
  edge_vector(mesh, mesh.halfedge_target[h ^ 1], mesh.halfedge_target[h], t);
  keep_edge_direction(f, n, t);
  double B[6];
  for (int i = 0; i < 3; ++i) B[i] = t[i];
  vec3::normalize(B);
  vec3::cross(n, B, B + 3);
  return quad_surf_jump::jump(n, n, f, B);
}

void start_jump_types(const tri_mesh& mesh, idmat& J)
{
  J.resize(static_cast<long>(mesh.halfedges_num), 1);
  for (long h = 0; h < J.size(); ++h) J(h) = NOT_SET;
}

// Sets J[h] = k and its opposite to the inverse turn.
void set_jump(idmat& J, size_t h, size_t k)
{
  J(static_cast<long>(h)) = k;
  J(static_cast<long>(h ^ 1)) = (4 - k) % 4;
}

// Visits every edge once, from its first half-edge that has a face: an
// interior edge goes to `interior` (its jump lands on both half-edges), a
// boundary one to `boundary` when given. Each edge reads the frames and writes
// only its own two half-edges, so the edges run on the threads and the types
// are those of a walk in half-edge order.
template <class Interior, class Boundary>
void visit_halfedges(const tri_mesh& mesh, idmat& J, Interior interior, Boundary boundary)
{
  const int64_t edges = static_cast<int64_t>(mesh.halfedges_num / 2);
#pragma omp parallel for schedule(static) if (edges > 4096)
  for (int64_t e = 0; e < edges; ++e) {
    const size_t h0 = 2 * static_cast<size_t>(e);
    const size_t f0 = mesh.halfedge_face[h0], f1 = mesh.halfedge_face[h0 + 1];
    if (f0 != tolv::mesh::INVALID_ID) {
      if (f1 == tolv::mesh::INVALID_ID)
        boundary(h0, f0);
      else
        set_jump(J, h0, interior(h0, f0, f1));
    } else if (f1 != tolv::mesh::INVALID_ID) {
      boundary(h0 + 1, f1);
    }
  }
}

int verts_type(const char* who, const tri_mesh& mesh, const idmat& J, idmat& types, size_t boundary_value)
{
  if (!covers(who, "the jump type list", J.size(), 1, mesh.halfedges_num)) return singularity_code::short_inputs;
  types.resize(static_cast<long>(mesh.verts_num), 1);
  const int64_t verts = static_cast<int64_t>(mesh.verts_num);
#pragma omp parallel if (verts > 4096)
  {
    idmat out_halfedges;
#pragma omp for schedule(static)
    for (int64_t v = 0; v < verts; ++v) {
      if (mesh.vert_flag[static_cast<size_t>(v)] & tolv::mesh::BOUNDARY_FLAG) {
        types(v) = boundary_value;
        continue;
      }
      mesh.vert_adj_halfedges(static_cast<size_t>(v), out_halfedges);
      size_t sum = 0;
      for (long i = 0; i < out_halfedges.size(); ++i) sum += J(static_cast<long>(out_halfedges(i) ^ 1));
      types(v) = sum % 4;
    }
  }
  return 0;
}

// Breadth-first walk over the faces from face 0: `reach(d, c)` is called once
// for every face d first reached from face c.
template <class Reach>
void walk_faces(const tri_mesh& mesh, Reach reach)
{
  std::vector<bool> visited(mesh.faces_num, false);
  std::deque<size_t> queue;
  queue.push_back(0);
  visited[0] = true;
  idmat neighbours;
  while (!queue.empty()) {
    const size_t c = queue.front();
    queue.pop_front();
    mesh.face_adj_faces(c, neighbours);
    for (long i = 0; i < neighbours.size(); ++i) {
      const size_t d = neighbours(i);
      if (visited[d]) continue;
      reach(d, c);
      queue.push_back(d);
      visited[d] = true;
    }
  }
}

}  // namespace

int calculate_edges_jump_type(const tri_mesh& mesh, const dmat& N, const dmat& F, idmat& J)
{
  if (!normals_and_frames_cover("calculate edges jump type", mesh, N, F)) return singularity_code::short_inputs;
  start_jump_types(mesh, J);
  visit_halfedges(
      mesh, J,
      [&](size_t, size_t a, size_t b) {
        return quad_surf_jump::jump(column(N, 3, a), column(N, 3, b), column(F, 6, a), column(F, 6, b));
      },
      [](size_t, size_t) {});
  return 0;
}

int calculate_edges_jump_type_of_nonortho_frame(const tri_mesh& mesh, const dmat& N, const std::vector<char>& edge_type,
                                                const dmat& F, idmat& J)
{
  const char* who = "calculate edges jump type of nonortho frame";
  if (!normals_and_frames_cover(who, mesh, N, F) || !edge_types_cover(who, mesh, edge_type))
    return singularity_code::short_inputs;
  start_jump_types(mesh, J);
  visit_halfedges(
      mesh, J, [&](size_t h, size_t a, size_t b) { return unit_frame_jump(mesh, N, edge_type, F, a, b, h >> 1); },
      [](size_t, size_t) {});
  return 0;
}

int calculate_edges_jump_type_of_nonortho_frame_considering_boundary(const tri_mesh& mesh, const dmat& N,
                                                                     const std::vector<char>& edge_type, const dmat& F,
                                                                     idmat& J)
{
  const char* who = "calculate edges jump type of nonortho frame considering boundary";
  if (!normals_and_frames_cover(who, mesh, N, F) || !edge_types_cover(who, mesh, edge_type))
    return singularity_code::short_inputs;
  start_jump_types(mesh, J);
  visit_halfedges(
      mesh, J, [&](size_t h, size_t a, size_t b) { return unit_frame_jump(mesh, N, edge_type, F, a, b, h >> 1); },
      [&](size_t h, size_t a) { set_jump(J, h, boundary_jump(mesh, N, F, a, h)); });
  return 0;
}

int calculate_verts_type_considering_boundary(const tri_mesh& mesh, const idmat& J, idmat& types)
{
  return verts_type("calculate verts type considering boundary", mesh, J, types, 0);
}

int frame_verts_type(const tri_mesh& mesh, const dmat& F, idmat& types)
{
  dmat N;
  if (tolv::mesh::calculate_face_normal(mesh, N) != 0) return singularity_code::normals_or_types;
  idmat J;
  if (calculate_edges_jump_type_of_nonortho_frame(mesh, N, std::vector<char>(mesh.edges_num, 'o'), F, J) != 0 ||
      calculate_verts_type_considering_boundary(mesh, J, types) != 0)
    return singularity_code::normals_or_types;
  return 0;
}

size_t weighted_singular_vertices(const tri_mesh& mesh, const dmat& F)
{
  idmat types;
  if (frame_verts_type(mesh, F, types) != 0) return 0;
  size_t n = 0;
  for (long v = 0; v < types.size(); ++v) n += types(v) == 2 ? 2 : types(v) != 0 ? 1 : 0;
  return n;
}

bool warn_far_from_smooth(const tri_mesh& mesh, const dmat& F, const std::string& ff_file)
{
  // Faces without a normal are refused later with their own line; the count
  // needs the normals, so such a mesh is not counted here.
  for (size_t f = 0; f < mesh.faces_num; ++f) {
    const double a = mesh.cal_face_area(f);
    if (!(a > tolv::round_off_tolerance) || !std::isfinite(a)) return false;
  }
  const size_t singular = weighted_singular_vertices(mesh, F);
  int chi = 0, loops = 0;
  if (tolv::mesh::cal_mesh_Euler_charac(*mesh.faces, chi, loops) != 0) return false;
  if (!far_from_smooth(singular, mesh.verts_num, chi, loops)) return false;
  std::cerr << "-- [ WARNING ] the frame field " << ff_file << " has " << singular << " singular vertices on "
            << mesh.verts_num << " vertices (more than " << far_from_smooth_share * 100
            << " % beyond those its topology needs): it is far from smooth; is it the field of this mesh, with its "
               "faces in the mesh's order?"
            << std::endl;
  return true;
}

int calculate_verts_type(const tri_mesh& mesh, const idmat& J, idmat& types)
{
  return verts_type("calculate verts type", mesh, J, types, NOT_SET);
}

int calculate_verts_index(const tri_mesh&, const idmat&, dmat&)
{
  std::cerr << "# [ ERROR: calculate verts index ] Not implemented."
            << "\n";
  return singularity_code::not_implemented;
}

int global_alignment(const tri_mesh& mesh, const dmat& N, dmat& F, dmat& values)
{
  if (mesh.faces_num == 0) {
    std::cerr << "# [ Global alignement ] the faces num is 0."
              << "\n";
    return singularity_code::no_faces;
  }
  const char* who = "global alignment";
  if (!normals_and_frames_cover(who, mesh, N, F) ||
      !covers(who, "the per-direction values", values.size(), 2, mesh.faces_num))
    return singularity_code::short_inputs;
  walk_faces(mesh, [&](size_t d, size_t c) {
    double* fd = F.data() + 6 * d;
    const size_t m = quad_surf_jump::jump(column(N, 3, d), column(N, 3, c), fd, column(F, 6, c));
    turn_frame(fd, m, fd);
    if (m % 2 == 1) std::swap(values(2 * static_cast<long>(d)), values(2 * static_cast<long>(d) + 1));
  });
  return 0;
}

int global_alignment_with_nonortho_frame(const tri_mesh& mesh, const dmat& N, const std::vector<char>& edge_type,
                                         dmat& F, dmat& G)
{
  if (mesh.faces_num == 0) {
    std::cerr << "# [ Global alignement ] the faces num is 0."
              << "\n";
    return singularity_code::no_faces_nonortho;
  }
  const char* who = "global alignment with nonortho frame";
  if (!normals_and_frames_cover(who, mesh, N, F) ||
      !covers(who, "the deciding frame field", G.size(), 6, mesh.faces_num) || !edge_types_cover(who, mesh, edge_type))
    return singularity_code::short_inputs;
  walk_faces(mesh, [&](size_t d, size_t c) {
    const size_t e = mesh.adj_faces_edge(d, c);
    const size_t m = unit_frame_jump(mesh, N, edge_type, G, d, c, e);
    turn_frame(F.data() + 6 * d, m, F.data() + 6 * d);
    turn_frame(G.data() + 6 * d, m, G.data() + 6 * d);
  });
  return 0;
}

}  // namespace surf_frame
}  // namespace tolv
