#pragma once
// Types shared by the refinements of this folder: vertex pairs and their
// hash, the feature information of a refinement (edge types, vertices on
// typed edges, corners) and the directed-edge map of the splitting loop.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mesh/mesh_types.hpp"

namespace tolv {
namespace morse {

// A pair of vertex ids: sorted (smaller first) for an undirected edge, in the
// running order of a face for a directed one.
using vert_pair = std::pair<size_t, size_t>;

inline vert_pair sorted_pair(size_t a, size_t b) { return a < b ? vert_pair(a, b) : vert_pair(b, a); }

struct vert_pair_hash {
  size_t operator()(const vert_pair& p) const noexcept
  {
    // Two rounds of a 64-bit multiply-xorshift mix; ids of neighbouring
    // vertices differ in their low bits only.
    uint64_t h = static_cast<uint64_t>(p.first) * 0x9e3779b97f4a7c15ull ^ static_cast<uint64_t>(p.second);
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ull;
    h ^= h >> 32;
    return static_cast<size_t>(h);
  }
};

// Sorted vertex pair -> 'f' feature, 'p' path or 'b' boundary edge.
using edge_type_map = std::map<vert_pair, char>;
// Vertex ids: the ends of typed edges, or the corners among them.
using vert_set = std::unordered_set<size_t>;

// The matrix with rows rows whose columns are the consecutive runs of flat.
template <typename T>
pelmora::matrix::matrix<T> columns_of(const std::vector<T>& flat, size_t rows)
{
  pelmora::matrix::matrix<T> out(static_cast<pelmora::matrix::size_type>(rows),
                                 static_cast<pelmora::matrix::size_type>(flat.size() / rows));
  std::copy(flat.begin(), flat.end(), out.data());
  return out;
}

// Column j of the result: the frame (six rows) of input face parents[j].
inline dmat frames_of_parents(const dmat& frames, const std::vector<size_t>& parents)
{
  dmat out(6, static_cast<pelmora::matrix::size_type>(parents.size()));
  for (size_t j = 0; j < parents.size(); ++j)
    for (size_t i = 0; i < 6; ++i) out(i, j) = frames(i, parents[j]);
  return out;
}

}  // namespace morse
}  // namespace tolv
