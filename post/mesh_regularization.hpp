#pragma once
// Smoothing of a polygon mesh that keeps it on a reference triangle surface.
// Every free vertex moves to the average of its one-ring (itself included)
// and is projected onto the closest point of the reference triangles; feature
// vertices are projected onto the reference feature curves and boundary
// vertices onto the reference boundary, unless is_fix_bf holds them in place;
// corners are snapped to the reference corners (unless is_fix_bf) and then
// kept. Closing rounds of the same kind follow (only_smooth_iter_num): every
// round, these included, puts the vertices back on the reference, so no
// average is left inside the surface. No move folds a
// sound face (post/move_guard.hpp): a move that would, or a projection that
// lands on another sheet of the surface (on a triangle facing away from the
// vertex's faces, or farther than its farthest neighbour), is shortened, and
// at last the vertex stays.
//
// Options, each read as "<key>.value" (a value that is not an unsigned
// integer takes the default):
//   max_iter_num          1  rounds with projection
//   only_smooth_iter_num  1  closing rounds, also projected
//   is_fix_bf             0  non-zero: feature, boundary and corner vertices
//                            keep their positions
//
// Every round computes all new positions from the positions at its start,
// in parallel over the vertices, and copies them back afterwards: results do
// not depend on the number of threads.
#include "mesh/surface_mesh_arbi.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <memory>
#include <vector>

namespace tolv {

namespace morse {
class surface_projector;
class segment_projector;
}  // namespace morse

// The failure codes of mesh_reg::run, one per step, and of its steps.
namespace mesh_reg_code {
constexpr int initial = 23;           // initial
constexpr int recover_critical = 26;  // recover_critical_vertices
constexpr int search_tree = 29;       // create_search_tree
constexpr int smooth = 30;            // smooth_quad_mesh
constexpr int only_smooth = 31;       // only_smooth
constexpr int no_surface = 1;         // create_search_tree: the reference surface has no face
constexpr int no_trees = 1;           // a smoothing step without the search trees
}  // namespace mesh_reg_code

class mesh_reg {
 public:
  using chain_list = std::vector<std::vector<unsigned long>>;

  // Kinds of the smoothed mesh's vertices.
  enum : unsigned long { FREE = 0, FEATURE = 1, BOUNDARY = 2, CORNER = 3, ISOLATED = 5 };

  // reference: the triangle surface (only read); mesh: its vertex matrix is
  // moved in place. All five must outlive the object.
  mesh_reg(const boost::property_tree::ptree& options, const mesh::arbi_surf_mesh& reference,
           mesh::arbi_surf_mesh& mesh, const chain_list& reference_chains, const chain_list& mesh_chains);
  ~mesh_reg();
  mesh_reg(const mesh_reg&) = delete;
  mesh_reg& operator=(const mesh_reg&) = delete;

  // All steps in order: 0, or 23 initial, 26 recover_critical_vertices (only
  // run when is_fix_bf is 0), 29 create_search_tree, 30 smooth_quad_mesh,
  // 31 only_smooth.
  int run();
  // Reads max_iter_num and is_fix_bf; classifies reference edges, critical
  // reference vertices and the vertices of the smoothed mesh.
  int initial();
  // Moves every corner to the closest critical reference vertex (the smaller
  // id on a tie).
  int recover_critical_vertices();
  // Builds the triangle, feature and boundary search trees completely (the
  // triangle tree only without a given one, see use_surface). Fails (1) when
  // the reference surface has no triangle.
  int create_search_tree();
  // A tree the caller holds over the reference's triangles (the first three
  // corners of every face, in face order, at the reference's positions):
  // create_search_tree then takes it instead of building its own, to the
  // same projections. It must outlive the object; null: build one.
  void use_surface(const morse::surface_projector* surface);
  int smooth_quad_mesh();
  // Reads only_smooth_iter_num; that many closing rounds, projected as the
  // others. Fails (1) when rounds are asked and the trees are not built.
  int only_smooth();
  // The reference surface's search structure once create_search_tree has
  // built (or taken) it, else null; it lives as long as the object.
  const morse::surface_projector* surface() const;
  // The reference's feature curves and boundary, built with the surface's
  // tree (null before; empty when the reference has none).
  const morse::segment_projector* feature_curves() const;
  const morse::segment_projector* boundary_curves() const;

  const boost::property_tree::ptree* options;
  const mesh::arbi_surf_mesh* reference;
  mesh::arbi_surf_mesh* mesh;
  const chain_list* reference_chains;
  const chain_list* mesh_chains;

  std::size_t max_iter_num = 1;
  std::size_t only_smooth_iter_num = 1;
  // Per reference edge: 0 ordinary, 1 feature, 2 boundary.
  std::vector<unsigned char> reference_edge_type;
  // Per vertex of the smoothed mesh: FREE, FEATURE, BOUNDARY, CORNER, ISOLATED.
  std::vector<unsigned long> vert_type;
  // Reference vertices whose feature-and-boundary degree is neither 0 nor 2,
  // ascending.
  std::vector<unsigned long> critical_verts;
  std::size_t is_fix_bf = 0;

 private:
  struct search_trees;  // the geometry library's trees, kept out of this header
  std::unique_ptr<search_trees> trees_;

  // One round: averages put onto the trees, into a separate array, then
  // copied back.
  void smooth_round();
};

}  // namespace tolv
