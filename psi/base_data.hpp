#pragma once
// Classification of a triangle mesh for the periodic field, and snapping of
// the solved parameters.
//
// - Edge types ('o' ordinary, 'f' feature, 'b' boundary) and vertex types
//   ('o', 'f', 'b', 'c' corner): feature and boundary vertices must lie on an
//   integer iso-line of u or v, corners on integer points.
// - Every vertex v has a reference face r(v), the lowest-numbered face that
//   contains it, and vf_ref(v, f) = k says that the frame of face f around v
//   is the frame of r(v) turned by k quarter turns: F_f ~ F_r(v) quad_rot[k].
//   The transitions of msc_rot.hpp express every face's frame in the frame
//   of the vertex's reference face through it.
//
// Jump types J (one per half-edge, frame/singularity.hpp) relate the frames
// of the two faces of an edge: F_face(h) quad_rot[J[h]] ~ F_face(h xor 1).
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"

namespace tolv {
namespace morse {

// The failure codes of cal_base_data and of its steps below.
namespace base_data_code {
constexpr int vert_types = 919;       // vertex types, or a thres_angle that is not a number
constexpr int face_normals = 922;     // face normals
constexpr int jump_types = 925;       // jump types
constexpr int classification = 936;   // the classification
constexpr int reference_faces = 939;  // reference faces
constexpr int alignment = 940;        // the vertex-face alignment
constexpr int vertex_fans = 941;      // a vertex where several closed fans meet
constexpr int short_edges = 1;        // set_vert_type: edges too short to tell a corner
constexpr int unused_vertex = 1;      // set_vert_reference_faces: a vertex in no face
constexpr int no_reference = 1;       // snap_uv_with_verts_flag: a vertex-face pair without alignment
}  // namespace base_data_code

// (vertex id, face id) -> quarter turns 0..3 of the face's frame relative to
// the vertex's reference face. A vertex holds one entry per face around it.
// The entries lie in one array, vertex after vertex, with each vertex's
// first entry beside it: a lookup scans a handful of entries, and a mesh of
// several hundred thousand faces costs two arrays, not a list per vertex.
// Entries added vertex by vertex in rising order are appended; an entry of a
// vertex before the last one is inserted, moving the entries after it (for
// small tables only). find gives a pointer to the entry, end() is null; an
// entry added or erased moves the others.
class vert_face_align {
 public:
  using key_type = std::pair<size_t, size_t>;
  using value_type = std::pair<key_type, size_t>;
  using const_iterator = const value_type*;

  vert_face_align() = default;
  vert_face_align(std::initializer_list<value_type> entries)
  {
    for (const value_type& e : entries) emplace(e.first, e.second);
  }

  // Adds the entry unless the pair has one already; true when added.
  bool emplace(const key_type& key, size_t k)
  {
    if (find(key) != end()) return false;
    const size_t v = key.first;
    if (v + 1 >= first_.size()) {
      if (first_.empty()) first_.push_back(0);
      first_.resize(v + 2, entries_.size());
      entries_.emplace_back(key, k);
      first_[v + 1] = entries_.size();
      return true;
    }
    entries_.insert(entries_.begin() + static_cast<long>(first_[v + 1]), value_type(key, k));
    for (size_t u = v + 1; u < first_.size(); ++u) ++first_[u];
    return true;
  }
  const_iterator find(const key_type& key) const
  {
    if (key.first + 1 >= first_.size()) return end();
    for (size_t i = first_[key.first]; i < first_[key.first + 1]; ++i)
      if (entries_[i].first.second == key.second) return &entries_[i];
    return end();
  }
  const_iterator end() const { return nullptr; }
  size_t count(const key_type& key) const { return find(key) != end() ? 1 : 0; }
  // The entry's turn; throws std::out_of_range when the pair has none.
  size_t at(const key_type& key) const
  {
    const const_iterator it = find(key);
    if (it == end()) throw std::out_of_range("vert_face_align::at");
    return it->second;
  }
  // The entry's turn, added as 0 when the pair has none.
  size_t& operator[](const key_type& key)
  {
    emplace(key, 0);
    return entries_[static_cast<size_t>(find(key) - entries_.data())].second;
  }
  // Removes the pair's entry; the count removed.
  size_t erase(const key_type& key)
  {
    const const_iterator it = find(key);
    if (it == end()) return 0;
    entries_.erase(entries_.begin() + (it - entries_.data()));
    for (size_t u = key.first + 1; u < first_.size(); ++u) --first_[u];
    return 1;
  }
  void clear()
  {
    entries_.clear();
    first_.clear();
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Room for the entries of `vertices` vertices, `entries` in all.
  void reserve(size_t vertices, size_t entries)
  {
    first_.reserve(vertices + 1);
    entries_.reserve(entries);
  }

 private:
  std::vector<value_type> entries_;
  std::vector<size_t> first_;  // vertex v's entries: first_[v] .. first_[v + 1] - 1
};

// Edge types from the feature edges (vertex-id pairs in storage order; pairs
// that are not mesh edges are skipped) and the boundary ('b' wins over 'f'),
// vertex types with corners by the option "thres_angle" (degrees, default
// 100; echoed as "-- thres angle for corner: "), jump types of the
// non-orthogonal frame field F (6 x nf). 0; 919 (vertex types, or a
// thres_angle that is not a number), 922 (face normals) or 925 (jump
// types).
int cal_base_data(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_edges,
                  const dmat& F, std::vector<char>& edge_type, std::vector<char>& vert_type, idmat& J);
// The same, then reference faces and vf_ref (added to, never cleared). 0;
// 936 (the classification), 939 (reference faces), 941 (a vertex where
// several closed fans meet, whose other fans' corners would get no
// reference) or 940 (alignment).
int cal_base_data(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_edges,
                  const dmat& F, std::vector<char>& edge_type, std::vector<char>& vert_type, idmat& J,
                  vert_face_align& vf_ref);
// vf_ref alone again, from the edge types cal_base_data gave (without its
// lines): the same entries, for a caller that lets them go while a large
// solve runs. 0, or the failing step's code as above.
int make_vert_face_align(const tri_mesh& mesh, const std::vector<char>& edge_type, const dmat& F,
                         vert_face_align& vf_ref);

// Vertex types: the ends of 'f' and 'b' edges take the type of their
// highest-numbered such edge; such a vertex with one, three or more 'f'/'b'
// edges is a corner, and so is one whose two such edges meet at an angle
// below thres_angle degrees (strictly). With frames (6 x nf, their lengths
// the quad edge), a vertex whose two such edges are boundary edges is a
// corner only when the boundary turns there at the quads' scale too: the
// chords to the points of the boundary a quad edge away on either side meet
// below thres_angle as well (a scan's jagged boundary, cut through its
// triangles, turns at every other vertex). 0; 1 after "-- [ ERROR ] judge
// corner, edge length is too small!" for two edges of (near) zero length.
int set_vert_type(const tri_mesh& mesh, const std::vector<char>& edge_type, double thres_angle,
                  std::vector<char>& vert_type, const dmat* frames = nullptr);

// ref[v] = the lowest-numbered face containing v. 0; 1 after "-- [ ERROR ]
// there is one vertex without setting reference." when a vertex is in no
// face (its entry is then nf).
int set_vert_reference_faces(const tri_mesh& mesh, std::vector<size_t>& ref);

// vf_ref of every vertex and every face around it, by walking the fan from
// the reference face and summing the jump types of the crossed half-edges
// (forward, then backward for a boundary vertex). Existing entries are kept.
// Returns 0.
int build_vert_face_reference_align(const tri_mesh& mesh, const std::vector<size_t>& ref, const idmat& J,
                                    vert_face_align& vf_ref);

// Rounds uv (2 x nv) of corners in both rows, and of feature and boundary
// vertices in the row constant along their last feature/boundary edge (the
// frame direction of that edge's face most nearly along the edge, in the
// reference face's labelling). 0; 1 after "-- [ ERROR ] can not find the
// related vf_ref of (i, F)" (vertices before i snapped, the rest untouched).
int snap_uv_with_verts_flag(const tri_mesh& mesh, const dmat& F, const std::vector<char>& vert_type,
                            const std::vector<char>& edge_type, const vert_face_align& vf_ref, dmat& uv);

// 'f'/'b': psi3 = 0 and the smaller of psi1, psi2 = 0; 'c': psi1..3 = 0.
// Returns 0.
int snap_psi_with_verts_flag(const std::vector<char>& vert_type, dmat& psi);

// 'c': u and v rounded; 'f'/'b': the one nearer to an integer by more than
// 0.001 is rounded, both when they are that close. Returns 0.
int check_bound_feature(const std::vector<char>& vert_type, dmat& uv);

// Appends the psi variables held at zero: 4i + 3 for 'f'/'b', 4i + 1,
// 4i + 2, 4i + 3 for 'c'. Returns 0.
int get_zero_parts(const std::vector<char>& vert_type, std::vector<size_t>& zero_parts);

// weights (ne x 1) = 1 / |column e of duv|, 1 with a warning for a zero
// column. Returns 0.
int cal_edges_weight(const tri_mesh& mesh, const dmat& duv, dmat& weights);

// Prints the round trip (u, v) -> psi -> (u, v) -> psi of five samples.
// Returns 0.
int test_psi_to_uv();

}  // namespace morse
}  // namespace tolv
