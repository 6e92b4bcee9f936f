#pragma once
// Quads from the Morse-Smale complex of a vertex scalar on a triangle mesh.
//
// Every vertex is classified as regular ('r'), saddle ('s'), maximum ('+') or
// minimum ('-') by the sign changes around its ring. From every saddle one
// steepest path runs into each sector of its ring; paths that stop early (at
// a vertex another path crosses) are continued along their neighbours, so
// each saddle reaches a ring of extrema, which gives its quad. Extrema on the
// boundary, feature lines and extra pairs are forced by lifting their values
// to +-1.1, and pairs of extrema beside saddles valued beyond +-0.7 merge.
//
// Messages call the scalar "cc". Where a hash container is walked, its
// iteration order (the standard library's) decides ties, so runs repeat.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "mesh/union_find_set.hpp"

namespace tolv {
namespace morse {

// Scalar values closer than msc_value_tolerance compare as equal in the
// Morse-Smale extraction; values closer than equal_value_tolerance on one
// edge are nudged apart before it.
constexpr double msc_value_tolerance = 1e-50;
constexpr double equal_value_tolerance = 1e-13;

// Ordered set of vertex pairs, smaller id first.
typedef std::set<std::pair<size_t, size_t>> vert_pair_set;

// The failure codes of the Morse-Smale extraction (msc_ext, extract_MSC, simple_extract_MSC, perturbate_cc).
namespace msc_code {
constexpr int boundary = 1512;   // run: the boundary check and fix
constexpr int disturb = 1514;    // run: separating equal values
constexpr int failed = 1;        // a step below run, or simple_run (its line says why)
constexpr int perturbation = 1;  // perturbate_cc: an edge between two fixed vertices
}  // namespace msc_code

// The working object of one extraction: the creator fills the references and
// the three constants in declaration order, calls run once and drops it.
class msc_ext {
 public:
  typedef std::pair<size_t, size_t> entry;  // (path id, half-edge)

  const tolv::tri_mesh& mesh;
  const std::vector<double>& scalar;
  const std::vector<size_t>& feature_pairs;  // entries 2i, 2i + 1: one edge
  const std::vector<size_t>& extra_pairs;
  const std::unordered_set<size_t>& fixed_verts;  // stay the root of a merge
  std::vector<size_t>& out_quads;                 // four vertex ids per quad
  std::unordered_map<size_t, size_t>& merged_verts;
  double eps;            // msc_value_tolerance: tolerance of every value comparison
  double merge_thres;    // 0.7
  double extreme_value;  // 1.1
  // Pairs of vertices never merged into one vertex (may be null).
  const std::vector<std::pair<size_t, size_t>>* kept_apart = nullptr;
  std::vector<char> used_he{};
  std::vector<double> values{};  // the working copy of scalar
  tolv::union_find_set merge_set{0};
  std::vector<char> vert_mark{};  // '0', 'k' extra, 'f' feature, 'b' boundary, 'c' corner
  std::vector<char> crit_type{};  // 'r', 's', '+', '-'
  std::vector<size_t> saddles{};
  std::unordered_map<size_t, size_t> saddle_index{};
  std::vector<std::vector<size_t>> saddle_ends{};
  std::vector<std::vector<size_t>> saddle_dirs{};
  std::vector<std::vector<size_t>> saddle_paths{};
  std::vector<std::vector<size_t>> vert_paths{};   // path ids of each vertex's entries, counter-clockwise
  std::vector<std::vector<size_t>> vert_hedges{};  // their half-edges
  std::vector<int16_t> path_dir{};                 // +1 ascending, -1 descending, 0 flat

  // 0; 1512 (check_boundary_and_fix) or 1514 (disturb_cc) with the outputs
  // untouched.
  int run();
  // run up to search_s2c, without quads: 0 or 1.
  int simple_run();
  int check_bound_monotonic() { return 0; }
  // The first steps of run: vertex marks ('k', 'f', 'b', then 'c' for a
  // marked vertex with one or more than two marked neighbours), merge_set
  // reset and values copied from scalar.
  void prepare();

  // --- critical points and perturbation
  // One sign char per ring neighbour of v: '-' lower, '+' higher, '0' equal
  // within eps (or not a number).
  int cal_type(size_t v, std::vector<char>& signs) const;
  int cal_type(size_t v, const std::vector<size_t>& ring, std::vector<char>& signs) const;
  // Sign changes of the list read as a cycle; 0 for fewer than two signs.
  static size_t change_number(const std::vector<char>& signs);
  size_t change_number(size_t v) const;
  // +1 when the value rises along h, -1 when it falls, 0 (with an error line)
  // when its ends are equal within eps.
  int get_scalar_direction(size_t h) const;
  int check_boundary_and_fix();
  // Breaks the ties of i with its marked ring neighbours (ring: their ids),
  // leaving their signs in `signs`; false when a tie remains.
  bool untie_marked_ring(size_t i, const std::vector<size_t>& ring, std::vector<char>& signs);
  int check_equal_cc(vert_pair_set& pairs) const;
  int disturb_cc();
  int set_flag();

  // --- steepest paths and their continuation
  int search_steepest_paths();
  int search_steepest_path(size_t h, size_t p);
  int insert_path(size_t h, size_t p);
  bool is_valid_paths(size_t v) const;
  int update_paths_setting();
  int update_regular_vertex_paths_setting(size_t v, std::vector<size_t>& changed);
  int update_saddle_vertex_paths_setting(size_t v, std::vector<size_t>& changed);
  int update_data(const std::vector<size_t>& prev, const std::vector<size_t>& next, const std::vector<entry>& entries,
                  std::vector<size_t>& paths, std::vector<size_t>& hedges, std::vector<size_t>& changed);
  int insert_new_path(size_t h, size_t p, size_t key_path, size_t key_he, size_t key2_path, size_t key2_he);

  // --- quads
  int search_s2c();
  // The extremum where path p (entered along h) ends; a non-extremal vertex
  // when the walk finds no leaving entry or takes more steps than the mesh
  // has vertices.
  size_t search_path(size_t h, size_t p) const;
  int extract_quad();
  int get_msc_path(std::vector<std::vector<size_t>>& path_lists) const;
  size_t search_path_with_store(size_t h, size_t p, std::vector<size_t>& verts) const;

  // Outgoing half-edges of v in counter-clockwise order from its stored one.
  void ring_halfedges(size_t v, std::vector<size_t>& out) const;
  size_t source(size_t h) const { return mesh.halfedge_target[h ^ 1]; }
  size_t target(size_t h) const { return mesh.halfedge_target[h]; }

 private:
  size_t leaving_vertex(size_t v, size_t p) const;
};

// Fills an msc_ext with the arguments and the constants 1e-50, 0.7 and 1.1,
// runs it and returns its code. The option tree is not read.
int extract_MSC(const boost::property_tree::ptree& pt, const tolv::tri_mesh& mesh, const std::vector<double>& scalar,
                const std::vector<size_t>& feature_pairs, const std::vector<size_t>& extra_pairs,
                const std::unordered_set<size_t>& fixed_verts, std::vector<size_t>& out_quads,
                std::unordered_map<size_t, size_t>& merged_verts,
                const std::vector<std::pair<size_t, size_t>>* kept_apart = nullptr);

// One vertex list per saddle (appended): for each of its directions the
// saddle, the vertices of its path and the extremum reached. 0, or 1 when a
// step failed (lists untouched). The mesh boundary vertices are fixed; the
// option tree is not read.
int simple_extract_MSC(const boost::property_tree::ptree& pt, const tolv::tri_mesh& mesh,
                       const std::vector<double>& scalar, const std::vector<size_t>& feature_pairs,
                       std::vector<std::vector<size_t>>& path_lists);

// Pairs of neighbours whose values differ by at most tol: for each
// non-isolated vertex the first such ring neighbour. Clears pairs first.
int get_equal_cc_edges(const tolv::tri_mesh& mesh, const std::vector<double>& values, vert_pair_set& pairs, double tol);

// Separates neighbours equal within 1e-13 by adding distinct multiples of
// 1e-13 to the vertices outside fixed. 0; 1 when an equal pair has both ends
// fixed (values unchanged) or pairs equal within 1e-15 remain.
int perturbate_cc(const tolv::tri_mesh& mesh, const std::unordered_set<size_t>& fixed, std::vector<double>& values);

}  // namespace morse
}  // namespace tolv
