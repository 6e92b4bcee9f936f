#pragma once
// The mesh splitter: cuts a triangle mesh along traced iso-line paths so that
// every path becomes a chain of mesh edges, re-triangulates every cut face in
// its chart, checks that the result is a manifold triangle mesh and extracts
// the singular region (SR) that the paths enclose.
//
// A path point (edge_point) carries its (u, v) in the chart of the face its
// code names: code = face * 4 + location, location 0..2 for the face's local
// edge from corner location to corner (location + 1) mod 3, 3 inside the face.
//
// Split-mesh vertex ids: 0 .. nv - 1 are the vertices of the input mesh, new
// vertices follow in creation order (path by path, point by point).
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"
#include "refine/edge_point.hpp"
#include "refine/split_polygon.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

// The failure codes of split_mesh_with_paths and its steps.
namespace split_paths_code {
constexpr int split_edges = 1516;        // run: the paths or the split edges
constexpr int triangulation = 1523;      // run: the re-triangulation or its check
constexpr int not_manifold = 1;          // the split mesh is not manifold
constexpr int split_points = 1;          // a step of splitting or re-triangulating (its line says why)
constexpr int split_mesh = 1;            // the split mesh cannot be built
constexpr int feature_info = 1553;       // its feature information
constexpr int region_flags = 1;          // the region inside the paths
constexpr int region_refinement = 1794;  // the refinement of the region
constexpr int memory = 1795;             // the region's refinement would not fit in memory (region_fits)
constexpr int dump_paths = 404;          // writing the paths' VTK dump
constexpr int dump_split_mesh = 1444;    // writing the split mesh dump
}  // namespace split_paths_code

class split_mesh_with_paths {
 public:
  // A path point as the splitter classifies it: type 'f' inside the face,
  // 'e' on a mesh edge, 'v' at a mesh vertex (then the code's location is the
  // corner whose vertex the point is).
  struct split_point {
    double u = 0;
    double v = 0;
    std::uint64_t code = 0;
    char type = 'f';
  };

  // References to the caller's data, which must outlive the splitter and is
  // never changed: the option tree (read only by the dumps), the mesh, its
  // per-edge types ('o', 'f', 'b'), the cut mesh (2 x n uv, 3 x nf cut-vertex
  // ids), the quad vertices at both ends of every path and the paths.
  split_mesh_with_paths(const boost::property_tree::ptree& pt, const tri_mesh& tm,
                        const std::vector<char>& mesh_edge_type, const dmat& cut_uv, const idmat& cut_faces,
                        const std::vector<std::size_t>& path_end_qv, const std::vector<std::vector<edge_point>>& paths);

  // Converts and cleans the paths, creates the split vertices, re-triangulates
  // the cut faces and tests the split mesh: 0, 1516 (split vertices, or a
  // cut mesh that does not fit the mesh) or 1523 (re-triangulation or
  // split-mesh test). Called once.
  int run();
  // Builds the split mesh: 0, or 1 with "# [ ERROR ] the split mesh is not
  // manifold.". The mesh built is kept for refine_and_extract_SR, which uses
  // it while the split lists are still those it was built from.
  int test_split_mesh() const;
  // After run: floods the split mesh from the path half-edges (the SR lies on
  // the left of every path edge), refines the SR with eps in the frame-field
  // metric and returns it densely renumbered. 0, 1, 1553, 1794, or 1795
  // when region_fits refuses the region before it is refined.
  int refine_and_extract_SR(std::size_t regular_quad_num, const dmat& ff, std::unordered_set<std::size_t>& corner_set,
                            std::vector<double>& sr_verts, std::vector<std::size_t>& sr_faces,
                            std::vector<std::size_t>& sr_fl, std::vector<std::size_t>& sr_bound_edges,
                            std::vector<std::size_t>& sr_face_parent, std::vector<double>& sr_init_val,
                            std::unordered_map<std::size_t, std::size_t>& sr_vert_to_qv, double eps);

  // Classifies every point of split_points as 'f', 'e' or 'v' (a face point
  // within snap_eps of its face's border as the edge or corner point there)
  // and keeps one point per run of consecutive points on one mesh element;
  // always 0.
  int clean_paths();
  // For a face point within snap_eps of an edge of its face: recodes it as
  // lying on that edge (face * 4 + local edge) and returns true.
  bool on_face_border(split_point& p) const;
  // Placeholders kept for completeness; nothing calls them.
  int clean_new_paths();
  int snap_paths();
  int snap_corners();
  // For an 'e' point: 0 when within snap_dist of its edge's start corner, 1
  // when within snap_dist of its end corner (the nearer one when both), -1
  // otherwise.
  int snap_edge_sp(const split_point& sp) const;
  // Moves p onto a corner or edge of its face within snap_dist; always 0.
  int snap_corner(std::size_t, split_point& p, const std::vector<std::size_t>&) const;

  // Gives every split point a split-mesh vertex and records the split lists
  // per edge and face, the path edges and the path ends: 0, or 1 after one
  // line for a corrupt point or inconsistent path ends.
  int extract_split_edges();
  // Whether the point lies in the closed face w: inside it ('f', its own
  // face only), on one of its edges or at one of its corners.
  bool point_in_face(const split_point& sp, std::size_t w) const;
  // The faces whose closure holds the point: its own face first, then the
  // other face of its edge or the other faces around its vertex.
  std::vector<std::size_t> faces_at(const split_point& sp) const;
  // Inserts the ids of the mesh edges the point lies on or touches.
  int get_split_point_adj_edges(const split_point& sp, std::unordered_set<std::size_t>& edges) const;

  // Builds the split triangles, their chart (u, v), parents and the split
  // feature and boundary edges: 0, or 1 after one line naming a cut face
  // whose triangles would leave a crack (a vertex of its loop or segments
  // unused, a vertex made by the triangulation, or a missing position).
  int triangulate();

  // Inspection files: the cleaned paths as VTK lines (out_quad +
  // "_split_paths.vtk"; 0 or 404) and the split mesh as OBJ (out_quad +
  // "_split_mesh.obj"; 0 or 1444).
  int dump_paths() const;
  int dump_split_mesh() const;

  const boost::property_tree::ptree& pt;
  const tri_mesh& tm;
  const std::vector<char>& mesh_edge_type;
  const dmat& cut_uv;
  const idmat& cut_faces;
  const std::vector<std::size_t>& path_end_qv;
  const std::vector<std::vector<edge_point>>& paths;
  double snap_eps = tolv::zero_tolerance;
  double snap_dist = 0.1;
  // When set, asked with the region's faces and about as many as refining
  // them with eps gives, before they are refined: false refuses the region
  // (its own line says why).
  std::function<bool(double region_faces, double refined_faces)> region_fits;

  std::unordered_map<std::size_t, split_point> vert_split_point;
  std::unordered_map<std::size_t, std::vector<std::size_t>> face_inner_verts;
  std::unordered_map<std::size_t, std::vector<std::pair<std::size_t, double>>> edge_split_verts;
  std::unordered_map<std::size_t, std::vector<std::size_t>> face_split_segs;
  std::vector<std::vector<split_point>> split_points;
  std::vector<double> split_verts;
  std::vector<std::size_t> split_faces;
  std::vector<std::size_t> split_fl;
  std::vector<std::size_t> path_edges;
  std::vector<std::size_t> split_face_parent;
  std::vector<double> split_face_uv;
  std::unordered_map<std::size_t, std::size_t> vert_to_qv;

 private:
  // The split mesh test_split_mesh built (its matrices hold the lists it was
  // built from).
  mutable std::shared_ptr<tri_mesh> tested_mesh;
  // The split mesh of the split lists as they are now: the tested one when
  // they have not changed since, else built afresh (null when not manifold).
  // The tested one is handed over, not kept.
  std::shared_ptr<tri_mesh> take_split_mesh();
  // Vertex id of corner i of face f of tm, and the chart (u, v) of that corner.
  std::size_t corner_vert(std::size_t f, std::size_t i) const;
  // The edge of tm from corner k to corner (k + 1) mod 3 of face f.
  std::size_t face_edge(std::size_t f, std::size_t k) const;
  const double* corner_uv(std::size_t f, std::size_t i) const;
  // One cut face's re-triangulation (defined with triangulate).
  struct face_cut;
  // Re-triangulates cut face w with its path segments into out (its
  // triangles and chart, or why it cannot); reads the splitter only.
  void triangulate_face(std::size_t w, const std::vector<std::size_t>& segs, face_cut& out) const;
  // Takes face w's cut as one pass over the faces would: its messages, then
  // its feature-edge splits and triangles; 1 after its error line.
  int take_face_cut(std::size_t w, face_cut& m, std::map<std::pair<std::size_t, std::size_t>, char>& feature_map);
  // The border loop of face w (corners with the split points of its edges in
  // order); adds the split points' interpolated (u, v) to chart.
  std::vector<std::size_t> border_loop(std::size_t w, polygon_positions& chart) const;
  // Splits the feature edges of face w at the split points on them in feature_map.
  void split_face_features(std::size_t w, std::map<std::pair<std::size_t, std::size_t>, char>& feature_map) const;
  // The plane face w is triangulated in: chart itself, or plane filled with
  // the mirrored chart or the 3-D triangle's own plane.
  const polygon_positions* working_plane(std::size_t w, const polygon_positions& chart,
                                         const std::vector<std::size_t>& loop, bool no_segments,
                                         polygon_positions& plane) const;
  // The vertex id of path point p (a corner, or a split vertex made on its
  // edge or inside its face, shared with an earlier point at the same place);
  // n counts the vertices. 1 after one error line.
  int split_vertex(const split_point& p, std::size_t& n, std::size_t& id);
  int edge_split_vertex(const split_point& p, std::size_t& n, std::size_t& id);
  int face_split_vertex(const split_point& p, std::size_t& n, std::size_t& id);
  // Path k's edges, and its ends tied to the quad vertices given for them;
  // 1 when a quad vertex would get two vertices.
  int record_path_ends(std::size_t k, const std::vector<std::size_t>& L,
                       std::unordered_map<std::size_t, std::size_t>& qv_vert);
  // The path's segments that cross a face, filed under that face.
  void record_face_segments(const std::vector<split_point>& path, const std::vector<std::size_t>& L);
  // Writes the triangles of face w (the first in place of w) with their chart (u, v).
  void store_face_triangles(std::size_t w, const std::vector<std::size_t>& tris, const polygon_positions& chart);
};

// Barycentric coordinates (3 x 1) of p in the triangle of the columns of t
// (2 x 3). Prints the determinant when it is below eps and goes on; a zero
// determinant gives non-finite coordinates. Always 0.
int barycenter_coordinates(const pelmora::matrix::matrix<double>& t, const pelmora::matrix::matrix<double>& p,
                           pelmora::matrix::matrix<double>& result, double eps);

// Gives the vertices used by faces (flat ids) compact ids in the iteration
// order of old_to_new and copies their coordinates; faces are not renumbered.
// Always 0.
int shrink_verts(const std::vector<double>& verts, const std::vector<std::size_t>& faces,
                 std::vector<double>& compact_verts, std::unordered_map<std::size_t, std::size_t>& old_to_new,
                 std::unordered_map<std::size_t, std::size_t>& new_to_old);

}  // namespace morse
}  // namespace tolv
