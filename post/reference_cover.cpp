/*
 * Checks that a reference triangle surface lies where a quad mesh is. It projects each vertex that
 * some quad uses onto the reference, counts those farther than a share of the reference's
 * bounding-box diagonal, and passes while at most half are that far; otherwise it writes one error
 * line and fails.
 */
#include "post/reference_cover.hpp"

#include "post/surface_projection.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

namespace tolv {
namespace morse {

bool reference_lies_at_quads(const mesh::arbi_surf_mesh& reference, const dmat& QV, const idmat& Q,
                             const std::string& reference_file, const std::string& quad_file)
{
  const surface_projector surface(reference);
  // A reference without a triangle is refused by the smoother itself.
  if (surface.empty()) return true;
  double lo[3], hi[3];
  std::fill(lo, lo + 3, std::numeric_limits<double>::max());
  std::fill(hi, hi + 3, std::numeric_limits<double>::lowest());
  const double* tv = reference.verts->data();
  for (std::size_t v = 0; v < reference.verts_num; ++v)
    for (int r = 0; r < 3; ++r) lo[r] = std::min(lo[r], tv[3 * v + r]), hi[r] = std::max(hi[r], tv[3 * v + r]);
  // The diagonal of the box round the reference's vertices: a box of 10 by 0 by 0 gives 10, so
  // with a share of 0.05 the bound is 0.5.
  const double diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                    (hi[2] - lo[2]) * (hi[2] - lo[2]));
  const double bound = reference_off_share * diagonal;

  const std::size_t n = static_cast<std::size_t>(QV.size()) / 3;
  std::vector<char> used(n, 0);
  // Only vertices named by some quad count; an id at or beyond n is skipped.
  for (long i = 0; i < Q.size(); ++i)
    if (Q(i) < n) used[Q(i)] = 1;
  std::size_t counted = 0, off = 0, first = 0;
  double first_distance = 0;
  for (std::size_t v = 0; v < n; ++v) {
    if (!used[v]) continue;
    ++counted;
    const double* p = QV.data() + 3 * v;
    double q[3];
    surface.project(p, q);
    const double d =
        std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
    // A coordinate that is not finite is as far off as it gets.
    if (d <= bound) continue;
    // Keeps the first far vertex in vertex order for the message.
    if (off++ == 0) first = v, first_distance = d;
  }
  // Exactly half off still passes: 2 of 4 gives 4 <= 4, but 3 of 4 fails; no used vertex passes
  // too.
  if (2 * off <= counted) return true;
  std::cerr << "# [ ERROR ] the reference surface " << reference_file << " does not lie where the quads of "
            << quad_file << " are: vertex " << first << " is " << first_distance << " from it, more than " << bound
            << " (" << 100 * reference_off_share << " % of its diagonal); " << off << " of " << counted
            << " quad vertices are so far." << std::endl;
  return false;
}

}  // namespace morse
}  // namespace tolv
