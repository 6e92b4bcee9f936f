/*
 * Computes the mean side length of a flat face list and axis-aligned bounding boxes, reading
 * vertex i as the three doubles at flat positions 3i .. 3i + 2. average_edge_length checks each
 * face's ids before adding the sides of its closed polygon. Both bounding_box versions start from
 * an inverted box and widen it one vertex at a time; the face-list version does so only over the
 * ids the list mentions.
 */
#include "geometry/mesh_measure.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "mesh/vec3.hpp"

namespace tolv {
namespace mesh {

double average_edge_length(const dmat& verts, const idmat& faces, std::uint64_t k)
{
  const auto m = static_cast<std::uint64_t>(faces.size());
  const auto nv = static_cast<std::uint64_t>(verts.size() / 3);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (k == 0) return nan;
  const double* v = verts.data();
  double sum = 0.0;
  // The bound s + k <= m skips an incomplete last face: with m = 7 and k = 3, faces start at 0 and
  // 3, and id 6 is never read.
  for (std::uint64_t s = 0; s + k <= m; s += k) {
    for (std::uint64_t i = 0; i < k; ++i) {
      if (faces(s + i) >= nv) return nan;
    }
    for (std::uint64_t i = 0; i < k; ++i) {
      const double* a = v + 3 * faces(s + i);
      // (i + 1) % k wraps the last corner back to the first, so a triangle adds sides 0-1, 1-2 and
      // 2-0.
      const double* b = v + 3 * faces(s + (i + 1) % k);
      const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
      sum += vec3::norm(d);
    }
  }
  // Each whole face of k ids adds k sides, so dividing by the id count gives the mean per side:
  // one triangle with sides 3, 4, 5 gives 12 / 3 = 4. An empty list gives 0 / 0, which is NaN.
  return sum / static_cast<double>(m);
}

namespace {

void start_box(dmat& box_min, dmat& box_max)
{
  box_min.resize(3, 1);
  box_max.resize(3, 1);
  // With min at +max and max at -max, the first widen sets both to that point's coordinates.
  const double big = std::numeric_limits<double>::max();
  for (int c = 0; c < 3; ++c) {
    box_min(c) = big;
    box_max(c) = -big;
  }
}

void widen(const double* p, dmat& box_min, dmat& box_max)
{
  for (int c = 0; c < 3; ++c) {
    if (p[c] < box_min(c)) box_min(c) = p[c];
    if (p[c] > box_max(c)) box_max(c) = p[c];
  }
}

}  // namespace

void bounding_box(const dmat& verts, dmat& box_min, dmat& box_max)
{
  start_box(box_min, box_max);
  const long nv = verts.size() / 3;
  for (long i = 0; i < nv; ++i) widen(verts.data() + 3 * i, box_min, box_max);
}

double bounding_box_diagonal(const dmat& verts)
{
  // Without this, hi - lo on the untouched sentinels would be -2 max, which overflows to infinity.
  if (verts.size() < 3) return 0.0;
  dmat lo, hi;
  bounding_box(verts, lo, hi);
  double s = 0;
  for (int c = 0; c < 3; ++c) s += (hi(c) - lo(c)) * (hi(c) - lo(c));
  return std::sqrt(s);
}

void bounding_box(const dmat& verts, const idmat& faces, dmat& box_min, dmat& box_max)
{
  start_box(box_min, box_max);
  const auto nv = static_cast<std::size_t>(verts.size() / 3);
  std::vector<bool> used(nv, false);
  for (long k = 0; k < faces.size(); ++k) {
    // Ids not below nv are skipped silently, and ids that repeat only set the flag again.
    if (faces(k) < nv) used[faces(k)] = true;
  }
  for (std::size_t i = 0; i < nv; ++i) {
    if (used[i]) widen(verts.data() + 3 * i, box_min, box_max);
  }
}

}  // namespace mesh
}  // namespace tolv
