#pragma once
// Surface meshes over the shared data triple (vertex matrix, flat face-vertex
// ids, face-start offsets): the common base, the half-edge mesh and its
// triangle and quad instances.
//
// Half-edge numbering, which many callers read directly:
// - edges are the undirected vertex pairs (a, b), a < b, that occur as a face
//   side, numbered in lexicographic order of (a, b);
// - edge e owns half-edges 2e (a -> b) and 2e + 1 (b -> a); the opposite of h
//   is h ^ 1 and the source of h is halfedge_target[h ^ 1];
// - the outgoing half-edges of v are visited from vert_halfedge[v] by
//   h -> halfedge_prev[h] ^ 1; boundary half-edges are linked around their
//   holes, so the rotation also crosses boundary gaps.
#include "matrix/matrix.hpp"
#include "matrix/tolerances.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolv::mesh {

// The "none" id of faces, vertices, edges and half-edges, and the valence of
// meshes with faces of mixed sizes.
constexpr std::size_t INVALID_ID = static_cast<std::size_t>(-1);

}  // namespace tolv::mesh

namespace tolv {
// The "none" value of counts and other unsigned results; the same all-ones
// value as mesh::INVALID_ID.
constexpr std::size_t INVALID_NUM = mesh::INVALID_ID;
}  // namespace tolv

namespace tolv::mesh {

// The failure codes of building the surface meshes' connectivity.
namespace surface_mesh_code {
constexpr int not_built = 317;        // halfedge_mesh::build: not an oriented manifold, or too many ids
constexpr int same_way = 501;         // two faces run along an edge the same way
constexpr int bad_vertex_id = 502;    // a face vertex id out of range
constexpr int repeated_vertex = 503;  // a face repeats a vertex
constexpr int third_face = 504;       // a third face on an edge
constexpr int few_corners = 1;        // cal_face_center: a face of fewer than 2 corners
constexpr int out_of_range = 1;       // arbi_surf_mesh adjacency: an id out of range
}  // namespace surface_mesh_code

// A vertex, face or half-edge id held in 4 bytes, as the connectivity arrays
// store them: it is assigned from a std::size_t and reads back as one, none
// (INVALID_ID) included, so indexing and comparing with INVALID_ID work as on
// std::size_t. Ids up to max_packed_id are exact; a mesh with more elements
// refuses to build.
class packed_id {
 public:
  packed_id() = default;
  packed_id(std::size_t id) : v_(static_cast<std::int32_t>(id)) {}  // NOLINT(google-explicit-constructor)
  operator std::size_t() const { return static_cast<std::size_t>(static_cast<std::int64_t>(v_)); }

 private:
  std::int32_t v_ = 0;  // -1 is none
};

constexpr std::size_t max_packed_id = INT32_MAX;

// Bits of face_flag and vert_flag; test them with a bitwise and.
constexpr unsigned char BOUNDARY_FLAG = 1;
constexpr unsigned char ISOLATE_FLAG = 4;

// Counts, shared data, valence, tolerance, flag bytes and the construction
// error log. Construction never throws for bad data: it appends a line to
// error_log and sets is_error; a mesh with is_error set must not be used.
template <typename T, typename I>
class base_surface_mesh {
 public:
  using verts_matrix = pelmora::matrix::matrix<T>;
  using ids_matrix = pelmora::matrix::matrix<I>;

  base_surface_mesh();
  virtual ~base_surface_mesh();
  // "unknown" here; the triangle and quad meshes return "T" and "Q".
  virtual std::string mesh_name() const;

  base_surface_mesh(const base_surface_mesh&) = delete;
  base_surface_mesh& operator=(const base_surface_mesh&) = delete;

  // Checks the triple and takes it over (shared, never copied). An empty
  // face_start is built from the valence and also handed back through the
  // argument; a valence of INVALID_ID takes the common face size of
  // face_start (or stays INVALID_ID for mixed sizes).
  void init(std::shared_ptr<verts_matrix>& verts, std::shared_ptr<ids_matrix>& faces,
            std::shared_ptr<ids_matrix>& face_start, std::size_t valence);

  // The vertex ids of face f in its own order, as a k x 1 column; returns 0.
  int face_adj_verts(std::size_t f, ids_matrix& out) const;

  std::size_t verts_num = 0;
  std::size_t faces_num = 0;
  std::size_t edges_num = 0;
  std::shared_ptr<verts_matrix> verts;
  std::shared_ptr<ids_matrix> faces;
  std::shared_ptr<ids_matrix> face_start;
  bool is_error = false;
  std::string error_log;
  double eps = tolv::round_off_tolerance;
  std::vector<unsigned char> face_flag;
  std::vector<unsigned char> vert_flag;
  std::size_t valence = INVALID_ID;
};

extern template class base_surface_mesh<double, unsigned long>;

// Half-edge connectivity over the base: built once by the constructor,
// read-only afterwards. Queries do not test ids against the counts; list
// results are written as n x 1 columns (resized only when n changes).
class halfedge_mesh : public base_surface_mesh<double, unsigned long> {
 public:
  using edges_faces_map = std::map<std::pair<std::size_t, std::size_t>, std::pair<std::size_t, std::size_t>>;

  // Runs init with the valence, then build unless init failed; a failing
  // build sets is_error.
  halfedge_mesh(std::shared_ptr<verts_matrix>& verts, std::shared_ptr<ids_matrix>& faces,
                std::shared_ptr<ids_matrix>& face_start, std::size_t valence);
  ~halfedge_mesh() override;

  // Builds all connectivity and flags: 0, or 317 when the faces do not form
  // an oriented manifold or have more vertices, faces or half-edges than
  // packed ids number (the reason is in error_log).
  int build();
  // (smaller id, larger id) -> (face running smaller -> larger, face running
  // larger -> smaller), INVALID_ID for a missing side. 0 on success; 501 for
  // two faces running along an edge the same way, 504 for a third face on an
  // edge, 502 for a face vertex id out of range, 503 for a face that repeats
  // a vertex, 317 for more half-edges than packed ids number. Only the first
  // offending face or side is reported.
  int get_edges_faces_map(edges_faces_map& edges_faces);
  // The closing steps of build: link boundary half-edges around holes and
  // across fans meeting at a vertex, set the boundary and isolated flags.
  int adjust_verts_halfedges();
  int set_boundary_flag();
  int set_isolate_flag();

  std::size_t vert_adj_halfedge(std::size_t v) const;
  int vert_adj_halfedges(std::size_t v, ids_matrix& out) const;
  int vert_adj_edges(std::size_t v, ids_matrix& out) const;
  int vert_adj_verts(std::size_t v, ids_matrix& out) const;
  int vert_adj_faces(std::size_t v, ids_matrix& out) const;
  int face_adj_halfedges(std::size_t f, ids_matrix& out) const;
  int face_adj_edges(std::size_t f, ids_matrix& out) const;
  int face_adj_faces(std::size_t f, ids_matrix& out) const;
  std::size_t adj_verts_halfedge(std::size_t u, std::size_t v) const;
  std::size_t adj_verts_edge(std::size_t u, std::size_t v) const;
  std::size_t adj_faces_halfedge(std::size_t f, std::size_t g) const;
  std::size_t adj_faces_edge(std::size_t f, std::size_t g) const;

  // Area vector of face f (fan from its first corner) into out (3 x 1);
  // returns its length. Faces of fewer than 3 corners give zero.
  double cal_face_directed_area(std::size_t f, verts_matrix& out) const;
  double cal_face_area(std::size_t f) const;
  // Signed projection of the area vector on n (not normalised).
  double cal_face_project_area(std::size_t f, const verts_matrix& n) const;
  // Unit normal, or the zero vector when the area vector is shorter than eps.
  int cal_face_norm(std::size_t f, verts_matrix& out) const;
  // Average of the corners; 1 (output untouched) for fewer than 2 corners.
  int cal_face_center(std::size_t f, double center[3]) const;
  int cal_face_center(std::size_t f, verts_matrix& out) const;
  // Sum of the angles at v between consecutive one-ring vertices; a pair of
  // two boundary ring vertices adds nothing.
  double cal_vert_adj_faces_angle(std::size_t v) const;
  // 2 pi minus the angle sum at v; 0 for a boundary vertex.
  double cal_vert_angle_defect(std::size_t v) const;

  std::size_t halfedges_num = 0;
  std::vector<packed_id> halfedge_face;
  std::vector<packed_id> halfedge_target;
  std::vector<packed_id> vert_halfedge;
  std::vector<packed_id> face_halfedge;
  std::vector<packed_id> halfedge_next;
  std::vector<packed_id> halfedge_prev;

 private:
  // Calls fn(h) for the outgoing half-edges of v in rotation order.
  template <typename Fn>
  void for_each_out_halfedge(std::size_t v, Fn&& fn) const;
  // Calls fn(h) for the half-edges of face f in loop order.
  template <typename Fn>
  void for_each_face_halfedge(std::size_t f, Fn&& fn) const;
  // Angle at vertex v between the directions to vertices x and y; 0 when
  // either direction has zero length.
  double corner_angle(std::size_t v, std::size_t x, std::size_t y) const;
};

// A half-edge mesh whose faces all have N corners; Name is its one-letter
// name: s_polygon_mesh<3, 'T'> (triangles) and s_polygon_mesh<4, 'Q'> (quads).
template <int N, char Name>
class s_polygon_mesh : public halfedge_mesh {
 public:
  s_polygon_mesh(std::shared_ptr<verts_matrix>& verts, std::shared_ptr<ids_matrix>& faces,
                 std::shared_ptr<ids_matrix>& face_start)
      : halfedge_mesh(verts, faces, face_start, N)
  {}
  ~s_polygon_mesh() override = default;
  std::string mesh_name() const override { return std::string(1, Name); }
};

}  // namespace tolv::mesh
