#pragma once
// Edge lengths in the frame-field metric and the edge-splitting loop that
// refines a flagged region of a triangle mesh.
//
// The length of an edge in a face frame (f0, f1) is the norm of (alpha, beta)
// with alpha f0 + beta f1 = the edge vector projected into the frame's plane:
// doubling both frame vectors halves every length.
//
// The loop splits queued edges that are at least eps long at their midpoint,
// cutting each triangle on the edge into two, and queues the new edges that
// are longer than eps, first in, first out, until the queue is empty. Every
// child keeps the frame of its root (the input face it descends from). The
// loop is shared by refine_feature_region (subdivide_with_fl.hpp),
// subdivide_region and refine_singular_region (subdivide_region.hpp); how
// they differ is a split_member.
#include <cstddef>
#include <string>
#include <vector>

#include "refine/pair_map.hpp"
#include "refine/refine_types.hpp"

namespace tolv {
namespace morse {

// Directed edge (a, b), as a face runs it, -> that face.
using directed_edge_map = pair_map<size_t>;

// Queue entries one call may take; a used-up budget fails the call.
constexpr size_t default_split_budget = 100000000;
// The budget in force; tests lower it to reach the failure.
extern size_t split_budget;

// Length of the segment p-q in the frame (six values: f0 then f1), or -1
// after "-- [ ERROR ] Length is too short." when f0 or f1 x f0 is shorter
// than 1e-15 (or after the 2 x 2 inverse's message when the frame cannot be
// inverted). A length that is not finite (overflowing input) also gives -1.
double cal_edge_para_length(const double* p, const double* q, const double* frame);

// The length of p-q in the frame as cal_edge_para_length measures it, without
// a message: negative for a frame it cannot measure with, frame_short (f0 or
// f1 x f0 shorter than 1e-15), frame_parallel (f1 along f0), or
// frame_not_invertible (the 2 x 2 inverse fails or the length is not finite).
constexpr double frame_short = -1, frame_parallel = -2, frame_not_invertible = -3;
double frame_edge_length(const double* p, const double* q, const double* frame);
// What a negative frame_edge_length says, in words.
const char* frame_defect_text(double code);

// Every face f with flags[f] set must have a frame (frames + 6 f) that
// measures lengths, tried on its first side (verts: 3 values a vertex, faces:
// 3 ids a face, nf faces): false after one line naming the first that cannot,
// and how many of the flagged faces cannot.
bool flagged_frames_measure_lengths(const double* verts, const size_t* faces, size_t nf, const double* frames,
                                    const std::vector<char>& flags, const std::string& frames_file);

// Length of mesh edge e in the frames (6 x nf) of its faces, measured in the
// plane of each face and averaged over the faces it has; -1 for an edge
// without faces, a degenerate face (its normal or edge shorter than 1e-10) or
// a frame that cannot be inverted.
double cal_edge_para_length(const tri_mesh& mesh, const dmat& frames, size_t e);

// Follows the parent list from face f until an entry names its own index.
size_t face_parent(const std::vector<size_t>& parents, size_t f);

// The failure codes of the splitting loop and its steps.
namespace split_loop_code {
constexpr int not_a_side = 1;        // update_connection_info: the edge is no side of the face
constexpr int short_length = 1;      // an edge too short or parallel in the frame metric
constexpr int failed = 1;            // a step failed (its line says why)
constexpr int bad_eps = 1;           // eps not positive and finite
constexpr int misfit = 1;            // the lists do not fit the frames and flags
constexpr int degenerate_frame = 1;  // a flagged frame cannot measure
constexpr int budget = 1;            // the splitting took more than its budget
}  // namespace split_loop_code

// Splits triangle f on its edge (x, y), as f runs it, at the new vertex m:
// with o the third corner, f becomes (o, x, m) and face n = (y, o, m) is
// appended; the corner (u, v) list (six values per face) follows, m taking the
// mean of x and y as seen from f; the directed edges of both halves are
// inserted (existing entries kept) and (y, o) now names n ("-- [ ERROR ] can
// not find the related edge in map." when it is missing). Removing (x, y) is
// the caller's task. 0; 1 when (x, y) is not a side of f.
int update_connection_info(size_t f, const vert_pair& xy, size_t m, size_t n, std::vector<size_t>& faces,
                           std::vector<double>& corner_uv, directed_edge_map& edges, size_t& opposite);

namespace detail {

// How a member of the loop differs from the others.
struct split_member {
  double default_eps;      // replaces a negative eps
  bool typed_edges;        // forced edges, edge-type and feature-vertex updates, short-child re-queue
  bool pop_filter;         // skip entries with no end on a feature vertex
  bool budget_with_count;  // the budget message names the budget
};

// The feature information the typed members read and update.
struct split_feature_info {
  edge_type_map& edge_types;
  vert_set& feature_verts;
  const vert_set& corners;
};

// The loop's lists. verts, faces and corner_uv hold the input and are
// refined in place; feature_edges holds the pairs to carry (any order) and
// comes back sorted, split ones replaced by their halves; parents comes back
// with the root of every face, edges with the final directed edges of the
// faces the loop can reach (those with two corners on flagged faces, and
// their children).
struct split_lists {
  std::vector<double>& verts;
  std::vector<size_t>& faces;
  std::vector<double>& corner_uv;
  std::vector<vert_pair> feature_edges;
  std::vector<size_t> parents;
  directed_edge_map edges;
};

// Runs the loop over the faces with flag != 0. Returns 0; 1 after one line
// for an eps that is not positive and finite (after the default rule), lists
// that do not fit together (frames 6 x nf, one flag and six (u, v) per face,
// vertex ids in range, three distinct corners per face), a degenerate frame
// or a used-up budget. frames_file, when not empty, names the file the frames
// were read from in the degenerate-frame line.
int run_split_loop(const split_member& member, const dmat& frames, const std::vector<char>& flags,
                   split_feature_info* info, double eps, split_lists& lists,
                   const std::string& frames_file = std::string());

// Pairs 2i, 2i + 1 of a flat list or of a 2 x k matrix (storage order).
template <typename Pairs>
std::vector<vert_pair> pairs_of(const Pairs& ids)
{
  std::vector<vert_pair> out;
  const size_t n = static_cast<size_t>(ids.size()) / 2;
  const auto* p = ids.data();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.emplace_back(p[2 * i], p[2 * i + 1]);
  return out;
}

}  // namespace detail

}  // namespace morse
}  // namespace tolv
