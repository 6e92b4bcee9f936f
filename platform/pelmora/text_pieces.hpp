#pragma once
// Text cut into pieces that the readers parse on several threads: each piece
// ends right after a separator (a line end, a blank), so no line or number is
// split, and the pieces' results, joined in order, are those of one pass.
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace pelmora {

// The piece size the readers aim at: large enough that a piece's start-up
// cost vanishes, small enough that a few pieces per thread balance the work
// and their results stay small.
constexpr std::size_t text_piece_bytes = std::size_t(1) << 20;

// Boundaries of the pieces of [b, e): b, then the end of each piece, the last
// being e. A piece ends after the first separator at or past its nominal size
// (is_cut tells one), or at e.
template <class Cut>
std::vector<const char*> cut_text(const char* b, const char* e, Cut is_cut, std::size_t piece_bytes = text_piece_bytes)
{
  std::vector<const char*> bounds{b};
  const char* p = b;
  while (static_cast<std::size_t>(e - p) > piece_bytes) {
    p += piece_bytes;
    while (p < e && !is_cut(*p)) ++p;
    if (p < e) ++p;
    bounds.push_back(p);
  }
  if (p < e) bounds.push_back(e);
  return bounds;
}

// How many pieces the readers parse at once: a few per thread, so that one
// slow piece holds no thread idle for long, and the pieces' results held at
// once stay bounded.
inline std::size_t pieces_at_once() { return 4 * static_cast<std::size_t>(std::max(1, omp_get_max_threads())); }

}  // namespace pelmora
