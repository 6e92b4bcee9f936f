// Keeping the surface covered by pulling the quads onto the places they
// miss: after the coverage rounds, and in a run for a quad count before them.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>

#include "post/pipeline_passes.hpp"

namespace tolv {
namespace morse {
namespace passes {

void pull_onto_input(const tri_mesh& mesh0, const idmat& fl0, bool strays, dmat& V, idmat& Q, const idmat& QL,
                     std::optional<surface_coverage>& coverage)
{
  if (Q.cols() == 0 || folded_quads(V, Q) > 0) return;
  const dmat& TV = *mesh0.verts;
  const idmat& TF = *mesh0.faces;
  auto farthest = [&](const surface_coverage& x) { return (strays ? std::max(x.gap, x.stray) : x.gap) / x.mean_edge; };
  for (int pass = 0; pass < cover_pull_passes; ++pass) {
    if (!coverage) coverage = measure_coverage(TV, TF, V, Q);
    const surface_coverage& c = *coverage;
    const double before = farthest(c);
    if (!(before > cover_limit)) return;
    const double limit = cover_pull_to * c.mean_edge;
    dmat pulled = V;
    idmat turned = Q;
    const std::size_t moved =
        reach_far_points(pulled, turned, QL, TV, TF, fl0, far_points(TV, TF, V, Q, c, limit, strays), limit);
    if (moved == 0) return;
    turn_quads_to_surface(TV, TF, pulled, turned);
    surface_coverage after = measure_coverage(TV, TF, pulled, turned);
    const bool better = farthest(after) < before && folded_quads(pulled, turned) == 0;
    std::cout << std::setprecision(3) << "-- keep the surface covered: " << moved
              << " quad vertices pulled onto points the quads miss, the farthest " << before << " -> "
              << farthest(after) << " quad edges off" << (better ? "" : "; not kept") << std::setprecision(6)
              << std::endl;
    if (!better) return;
    V = std::move(pulled);
    Q = std::move(turned);
    coverage = std::move(after);
  }
}

bool covered_by_pulls(const tri_mesh& mesh0, const idmat& fl0, dmat& V, idmat& Q, const idmat& QL,
                      std::optional<surface_coverage>& coverage)
{
  if (!coverage) coverage = measure_coverage(*mesh0.verts, *mesh0.faces, V, Q);
  if (!(coverage->gap > cover_limit * coverage->mean_edge)) return false;
  dmat pulled = V;
  idmat turned = Q;
  std::optional<surface_coverage> after = coverage;
  pull_onto_input(mesh0, fl0, false, pulled, turned, QL, after);
  if (!after || after->gap > cover_refuse * after->mean_edge) {
    if (after)
      std::cout << std::setprecision(3) << "-- keep the surface covered: the pulls leave a part "
                << after->gap / after->mean_edge << " quad edges off; they are undone" << std::setprecision(6)
                << std::endl;
    return false;
  }
  V = std::move(pulled);
  Q = std::move(turned);
  std::cout << std::setprecision(3) << "-- keep the surface covered: the pulls leave no part farther than "
            << after->gap / after->mean_edge << " quad edges off; no round for a quad count" << std::setprecision(6)
            << std::endl;
  coverage = std::move(after);
  return true;
}

// A part of the surface the quads do not cover, or quads far off it (stray:
// spanning a hole, cutting across a groove): one line naming the place, the
// distance and a scale that keeps it: quads one halving shorter than the
// frames there were. An error line when the run is refused, else
// (keep_topology=0) a warning.
void report_uncovered(const tri_mesh& mesh, double scale, int halvings, const surface_coverage& c, bool refused,
                      bool stray)
{
  std::cerr << std::setprecision(3) << (refused ? "# [ ERROR ]" : "-- [ WARNING ]");
  if (stray)
    std::cerr << " the quads leave the surface: a quad " << c.stray / c.mean_edge << " quad edges from it near ";
  else
    std::cerr << " the quads do not cover the surface: a part " << c.gap / c.mean_edge << " quad edges from them near ";
  print_point(std::cerr, *mesh.verts, stray ? c.stray_vertex : c.gap_vertex);
  std::cerr << (stray ? " at this scale; scale " : " is lost at this scale; scale ")
            << std::ldexp(scale, -(halvings + 1)) << (stray ? " or less keeps them on it." : " or less keeps it.")
            << std::setprecision(6) << std::endl;
}

}  // namespace passes
}  // namespace morse
}  // namespace tolv
