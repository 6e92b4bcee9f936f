// Keeping the surface covered by pulling the quads onto the places they
// miss: after the coverage rounds, and in a run for a quad count before them.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <memory>
#include <iostream>
#include <utility>
#include <vector>

#include "frame/singularity.hpp"
#include "mesh/vec3.hpp"
#include "platform/blas/blas_threads.hpp"
#include "post/feature_repair.hpp"
#include "post/landing_ground.hpp"
#include "post/pipeline_passes.hpp"
#include "post/quad_post.hpp"
#include "post/quality_moves.hpp"
#include "post/surface_projection.hpp"

namespace tolv {
namespace morse {
namespace passes {

bool field_far_from_smooth(const tri_mesh& mesh0, const dmat& ff0, int chi, int loops, double* beyond)
{
  const std::size_t singular = tolv::surf_frame::weighted_singular_vertices(mesh0, ff0);
  if (beyond) *beyond = tolv::surf_frame::singular_beyond_needed(singular, chi, loops);
  return tolv::surf_frame::far_from_smooth(singular, mesh0.verts_num, chi, loops);
}

int cover_rounds_allowed(bool rough) { return rough ? rough_cover_max_rounds : cover_max_rounds; }

std::size_t cleanup_tries_allowed(bool rough) { return rough ? rough_cleanup_tries : cleanup_tries; }

bool rough_cover_rounds_spent(int rounds, int allowed)
{
  if (rounds < allowed) return false;
  std::cout << "-- keep the surface covered: the field is far from smooth, " << allowed
            << (allowed == 1 ? " round" : " rounds") << " at most; no more rounds" << std::endl;
  return true;
}

namespace {

// The vertices of `pulled` that a pull moved from their place in V and that
// lie (before or after the move) within `radius` of a point of `worse` go
// back to it; the count undone.
std::size_t undo_moves_near(const dmat& V, dmat& pulled, const std::vector<far_point>& worse, double radius)
{
  point_cells near(radius);
  for (const far_point& f : worse) near.add(f.at);
  std::size_t undone = 0;
  for (long v = 0; v < V.cols(); ++v) {
    const double* was = V.data() + 3 * v;
    double* now = pulled.data() + 3 * v;
    if (std::equal(was, was + 3, now) || !(near.near(was) || near.near(now))) continue;
    std::copy(was, was + 3, now);
    ++undone;
  }
  return undone;
}

}  // namespace

void pull_onto_input(const tri_mesh& mesh0, const idmat& fl0, bool strays, dmat& V, idmat& Q, const idmat& QL,
                     std::optional<surface_coverage>& coverage, const surface_projector* input)
{
  if (Q.cols() == 0 || folded_quads(V, Q) > 0) return;
  const dmat& TV = *mesh0.verts;
  const idmat& TF = *mesh0.faces;
  std::optional<surface_projector> own;
  const surface_projector* in = &input_tree(input, TV, TF, own);
  auto farthest = [&](const surface_coverage& x) { return (strays ? std::max(x.gap, x.stray) : x.gap) / x.mean_edge; };
  // Passes of whole pulls first; once they stall or are spent with a place
  // still over the limit, passes in which a corner may stop short of it.
  for (const bool part_way : {false, true})
    for (int pass = 0; pass < cover_pull_passes; ++pass) {
      if (!coverage) coverage = measure_coverage(TV, TF, V, Q, in);
      const surface_coverage& c = *coverage;
      const double before = farthest(c);
      if (!(before > cover_limit)) return;
      double limit = cover_pull_to * c.mean_edge;
      dmat pulled = V;
      idmat turned = Q;
      std::size_t moved = reach_far_points(pulled, turned, QL, TV, TF, fl0,
                                           far_points(TV, TF, V, Q, c, limit, strays, in), limit, part_way, in);
      // No corner of the far places' quads may move so that its quads keep
      // its old place within the margin: it may, within twice the margin.
      if (moved == 0) {
        limit *= 2;
        moved = reach_far_points(pulled, turned, QL, TV, TF, fl0, far_points(TV, TF, V, Q, c, limit, strays, in), limit,
                                 part_way, in);
      }
      if (moved == 0) break;
      turn_quads_to_surface(TV, TF, pulled, turned, in);
      surface_coverage after = measure_coverage(TV, TF, pulled, turned, in);
      // Whether the pulled quads come nearer with none folded, with one line.
      const auto judge = [&](std::size_t count, const char* what) {
        const bool nearer = farthest(after) < before && folded_quads(pulled, turned) == 0;
        std::cout << std::setprecision(3) << "-- keep the surface covered: " << count << what << before << " -> "
                  << farthest(after) << " quad edges off" << (nearer ? "" : "; not kept") << std::setprecision(6)
                  << std::endl;
        return nearer;
      };
      bool better = judge(moved, part_way ? " quad vertices pulled onto or towards points the quads miss, the farthest "
                                          : " quad vertices pulled onto points the quads miss, the farthest ");
      // A pull that drags its corner and the neighbours relaxed with it off a
      // place they covered leaves that place farther off than before: those
      // moves are undone (the vertices moved within a quad edge of the reach
      // of the old quads round such places) and the others tried on their own.
      if (!better && farthest(after) >= before) {
        const std::vector<far_point> worse =
            far_points(TV, TF, pulled, turned, after, before * c.mean_edge, strays, in);
        const std::size_t undone = undo_moves_near(V, pulled, worse, (before + 1) * c.mean_edge);
        if (undone == 0 || std::equal(V.data(), V.data() + V.size(), pulled.data())) break;
        turned = Q;
        turn_quads_to_surface(TV, TF, pulled, turned, in);
        after = measure_coverage(TV, TF, pulled, turned, in);
        better = judge(undone, " moves undone round the places left farther off, the farthest ");
      }
      if (!better) break;
      V = std::move(pulled);
      Q = std::move(turned);
      coverage = std::move(after);
    }
}

bool covered_by_pulls(const tri_mesh& mesh0, const idmat& fl0, dmat& V, idmat& Q, const idmat& QL,
                      std::optional<surface_coverage>& coverage, const surface_projector* input)
{
  std::optional<surface_projector> own;
  const surface_projector* in = &input_tree(input, *mesh0.verts, *mesh0.faces, own);
  if (!coverage) coverage = measure_coverage(*mesh0.verts, *mesh0.faces, V, Q, in);
  if (!(coverage->gap > cover_limit * coverage->mean_edge)) return false;
  dmat pulled = V;
  idmat turned = Q;
  std::optional<surface_coverage> after = coverage;
  pull_onto_input(mesh0, fl0, false, pulled, turned, QL, after, in);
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

namespace {

using side = std::pair<unsigned long, unsigned long>;

// Of each quad of V, Q farther than limit from the input (coverage c), a
// side of its longer pair of opposite sides and one of the other pair, the
// farthest quad first.
std::vector<side> far_quad_sides(const dmat& V, const idmat& Q, const surface_coverage& c, double limit)
{
  std::vector<std::size_t> far;
  for (std::size_t q = 0; q < c.quad_stray.size(); ++q)
    if (c.quad_stray[q] > limit) far.push_back(q);
  std::stable_sort(far.begin(), far.end(),
                   [&](std::size_t a, std::size_t b) { return c.quad_stray[a] > c.quad_stray[b]; });
  std::vector<side> sides;
  for (const std::size_t q : far) {
    const unsigned long* f = Q.data() + 4 * q;
    auto length = [&](int k) {
      double d[3];
      tolv::mesh::vec3::sub(V.data() + 3 * f[k], V.data() + 3 * f[(k + 1) % 4], d);
      return tolv::mesh::vec3::norm(d);
    };
    const int k = length(0) + length(2) >= length(1) + length(3) ? 0 : 1;
    sides.emplace_back(f[k], f[k + 1]);
    sides.emplace_back(f[k + 1], f[k + 2]);
  }
  return sides;
}

}  // namespace

void split_far_quads(const tri_mesh& mesh0, const idmat& fl0, bool strays, dmat& V, idmat& Q, idmat& QL,
                     std::optional<surface_coverage>& coverage, const surface_projector* input)
{
  if (!strays || Q.cols() == 0 || folded_quads(V, Q) > 0) return;
  const dmat& TV = *mesh0.verts;
  const idmat& TF = *mesh0.faces;
  const double quads0 = static_cast<double>(Q.cols());
  const std::size_t sheet_bound = std::max(cover_sheet_least, static_cast<std::size_t>(cover_sheet_share * quads0));
  const std::size_t total_bound = static_cast<std::size_t>(cover_split_share * quads0);
  std::size_t added = 0;
  std::optional<surface_projector> own;
  const surface_projector* in = &input_tree(input, TV, TF, own);
  const std::size_t lost = lost_feature_lines(mesh0, fl0, V, Q, QL).size();
  for (int round = 0; round < cover_split_rounds && added < total_bound; ++round) {
    if (!coverage) coverage = measure_coverage(TV, TF, V, Q, in);
    const surface_coverage& c = *coverage;
    const double before = c.stray / c.mean_edge, gap_bound = std::max(c.gap / c.mean_edge, cover_limit);
    if (!(before > cover_limit)) return;
    const std::vector<side> sides = far_quad_sides(V, Q, c, cover_limit * c.mean_edge);
    dmat V2 = V;
    idmat Q2 = Q, QL2 = QL;
    feature_repair_report report;
    const std::size_t sheets =
        split_quad_sheets(sides, sheet_bound, total_bound - added, V2, Q2, QL2, TV, TF, fl0, *in, report);
    if (sheets == 0) {
      std::cout << "-- keep the quads on the surface: " << sides.size() / 2 << " quads " << std::setprecision(3)
                << before << " quad edges off it, no sheet through them split";
      if (report.shortest_left > 0)
        std::cout << ": the shortest holds " << report.shortest_left << " quads, over the bound of "
                  << std::min(sheet_bound, total_bound - added);
      std::cout << std::setprecision(6) << std::endl;
      return;
    }
    V2.resize(3, V2.size() / 3);
    land_new_vertices(V2, Q2, QL2, TV, TF, fl0, static_cast<std::size_t>(V.cols()), in);
    land_on_input(V2, Q2, QL2, TV, TF, fl0, 1e-3, in);
    turn_quads_to_surface(TV, TF, V2, Q2, in);
    surface_coverage after = measure_coverage(TV, TF, V2, Q2, in);
    const double stray = after.stray / after.mean_edge, gap = after.gap / after.mean_edge;
    const bool better = stray < before && gap <= gap_bound && folded_quads(V2, Q2) == 0 &&
                        lost_feature_lines(mesh0, fl0, V2, Q2, QL2).size() <= lost;
    std::cout << std::setprecision(3) << "-- keep the quads on the surface: " << sheets << " sheets of quads through "
              << sides.size() / 2 << " quads far off it split in two (" << Q2.cols() - Q.cols()
              << " quads more), the farthest quad point " << before << " -> " << stray << " quad edges off"
              << (better ? "" : "; not kept") << std::setprecision(6) << std::endl;
    if (!better) return;
    added += static_cast<std::size_t>(Q2.cols() - Q.cols());
    V = std::move(V2);
    Q = std::move(Q2);
    QL = std::move(QL2);
    coverage = std::move(after);
    pull_onto_input(mesh0, fl0, strays, V, Q, QL, coverage, in);
  }
}

namespace {

// Marks in `kept` the vertices whose places V lie within `radius` of one of
// the points `far` (3 values each). Returns the vertices newly marked.
std::size_t keep_near(const dmat& V, const std::vector<double>& far, double radius, std::vector<char>& kept)
{
  if (far.empty() || !(radius > 0)) return 0;
  point_cells cells(radius);
  for (std::size_t i = 0; i + 2 < far.size(); i += 3) cells.add(&far[i]);
  std::size_t marked = 0;
  for (std::size_t v = 0; v < kept.size(); ++v) {
    const bool near = cells.near(V.data() + 3 * v);
    marked += near && kept[v] == 0;
    if (near) kept[v] = 1;
  }
  return marked;
}

// Marks in `kept` the vertices round the places where the quads Q at the
// positions `moved` (coverage c) leave the input, or the input them, farther
// than `bound` quad edges, and where they lose the feature lines `lost`: the
// corners of each such quad (with `strays`), and the vertices whose places
// V lie within two quad edges of each such surface triangle or of the line's
// farthest vertex. Returns the vertices newly marked.
std::size_t keep_round_far_places(const tri_mesh& mesh0, const dmat& V, const idmat& Q, const surface_coverage& c,
                                  double bound, bool strays, const std::vector<lost_line>& lost,
                                  std::vector<char>& kept)
{
  const dmat& TV = *mesh0.verts;
  const idmat& TF = *mesh0.faces;
  const double limit = bound * c.mean_edge;
  std::size_t marked = 0;
  if (strays)
    for (std::size_t q = 0; q < c.quad_stray.size(); ++q)
      if (c.quad_stray[q] > limit)
        for (std::size_t j = 0; j < 4; ++j) {
          const std::size_t v = Q.data()[4 * q + j];
          marked += kept[v] == 0;
          kept[v] = 1;
        }
  std::vector<double> far;
  for (std::size_t t = 0; t < c.face_gap.size(); ++t)
    if (c.face_gap[t] > limit)
      for (std::size_t r = 0; r < 3; ++r) {
        double centre = 0;
        for (std::size_t k = 0; k < 3; ++k) centre += TV.data()[3 * TF.data()[3 * t + k] + r] / 3;
        far.push_back(centre);
      }
  for (const lost_line& line : lost)
    far.insert(far.end(), TV.data() + 3 * line.vertex, TV.data() + 3 * line.vertex + 3);
  return marked + keep_near(V, far, 2 * c.mean_edge, kept);
}

// The triangles whose work in a mesh stage a far quad's trials match: each
// corner's eight trial places search its star for their farthest point, some
// 60 000 closest points a quad in all (helmet at 2 mean edges: 6 far quads,
// 390 000), many times the work one thread is kept for.
constexpr std::size_t far_quad_faces = solver::small_work_faces;

// The quads of coverage c farther than limit from the input, farthest first.
std::vector<std::size_t> far_quads(const surface_coverage& c, double limit)
{
  std::vector<std::size_t> far;
  for (std::size_t q = 0; q < c.quad_stray.size(); ++q)
    if (c.quad_stray[q] > limit) far.push_back(q);
  std::stable_sort(far.begin(), far.end(),
                   [&](std::size_t a, std::size_t b) { return c.quad_stray[a] > c.quad_stray[b]; });
  return far;
}

// Rounds of shrink_far_quads on the quads farther than cover_pull_to quad
// edges, each quad then cut along its diagonal nearer the input; `after`:
// the coverage of V, Q, kept up. Returns the corners moved.
std::size_t shrink_rounds(const dmat& TV, const idmat& TF, const surface_projector& input, const idmat& fl0, dmat& V,
                          idmat& Q, const idmat& QL, surface_coverage& after)
{
  std::size_t count = 0;
  for (int round = 0; round < cover_shrink_rounds; ++round) {
    const double h = after.mean_edge;
    const std::vector<std::size_t> far = far_quads(after, cover_pull_to * h);
    std::size_t n = 0;
    {
      // The far quads' trials take the threads their searches call for.
      const solver::work_threads threads(far.size() * far_quad_faces);
      n = shrink_far_quads(V, Q, QL, TV, TF, fl0, far, h / 4, &input);
    }
    if (n == 0) break;
    count += n;
    turn_quads_to_surface(TV, TF, V, Q, &input);
    after = measure_coverage(TV, TF, V, Q, &input);
  }
  return count;
}

// Whether moving the corners of the folded quads of V, Q and their
// neighbours (the rest kept) as reshape_quads moves them leaves no quad
// folded, V then holding the moved places: a quad's shape hangs on its four
// corners alone, so the folded quads that these moves keep are what a
// reshaping of every vertex would most likely keep too, and the pass is
// refused with them.
bool folds_mended_by_moves(const idmat& Q, const idmat& QL, const landing::landing_ground& ground, const dmat& TV,
                           dmat& V)
{
  const std::size_t nv = static_cast<std::size_t>(V.cols());
  std::vector<char> near(nv, 0);
  for (long q = 0; q < Q.cols(); ++q)
    if (quad_scaled_jacobian(V.data(), &Q(0, q)) <= SJ_ZERO)
      for (long k = 0; k < 4; ++k) near[Q(k, q)] = 1;
  std::vector<char> kept(nv, 1);
  for (long q = 0; q < Q.cols(); ++q) {
    bool touches = false;
    for (long k = 0; k < 4; ++k) touches = touches || near[Q(k, q)];
    if (touches)
      for (long k = 0; k < 4; ++k) kept[Q(k, q)] = 0;
  }
  move_for_quality(V, Q, QL, ground, TV, &kept);
  return folded_quads(V, Q) == 0;
}

// The triangles whose work in a mesh stage a quad's share of the reshaping
// matches (a vertex's trial takes 0.1 to 0.2 ms), for its thread count. Two
// threads against one reshaped rotor at 2 mean edges (581 quads) in 0.09 s
// for 0.14 s and noisy pipe at 1 mean edge (1 166 quads) in 0.35 s for
// 0.66 s; torus at 3 mean edges (55 quads) took as long either way.
constexpr std::size_t quad_trial_faces = 200;

}  // namespace

bool folds_unfold_by_moves(const tri_mesh& mesh0, const idmat& fl0, const dmat& V, const idmat& Q, const idmat& QL,
                           const surface_projector* input)
{
  const landing::landing_ground ground(V, Q, QL, *mesh0.verts, *mesh0.faces, fl0, input);
  dmat moved = V;
  return folds_mended_by_moves(Q, QL, ground, *mesh0.verts, moved);
}

void reshape_quads(const tri_mesh& mesh0, const idmat& fl0, bool strays, dmat& V, const idmat& Q, const idmat& QL,
                   std::optional<surface_coverage>& coverage, const surface_projector* input)
{
  if (Q.cols() == 0) return;
  const auto start = std::chrono::steady_clock::now();
  // The quads' work sets the threads, not the mesh the run's count was
  // fitted to (a coarse input holds few triangles under many quads).
  const solver::work_threads threads(static_cast<std::size_t>(Q.cols()) * quad_trial_faces);
  const dmat& TV = *mesh0.verts;
  const idmat& TF = *mesh0.faces;
  auto mean_sj = [&](const dmat& P) {
    double sum = 0;
    for (long q = 0; q < Q.cols(); ++q) sum += quad_scaled_jacobian(P.data(), &Q(0, q));
    return sum / static_cast<double>(Q.cols());
  };
  auto farthest = [&](const surface_coverage& x) { return (strays ? std::max(x.gap, x.stray) : x.gap) / x.mean_edge; };
  std::optional<surface_projector> own;
  const surface_projector* in = &input_tree(input, TV, TF, own);
  if (!coverage) coverage = measure_coverage(TV, TF, V, Q, in);
  const double bound = std::max(cover_limit, farthest(*coverage));
  // Moves that take the quads farther off than that are undone round the
  // places they left, those vertices kept, and the moves tried again.
  std::vector<char> kept(static_cast<std::size_t>(V.cols()), 0);
  dmat moved;
  std::optional<surface_coverage> after;
  std::size_t moves = 0;
  const std::size_t lost_before = lost_feature_lines(mesh0, fl0, V, Q, QL).size();
  bool better = false;
  if (TF.size() < 3) return;
  // The rounds move the same quads from the same places: one ground for all.
  const landing::landing_ground ground(V, Q, QL, TV, TF, fl0, in);
  // Folded quads left make the pass a refusal unless these moves mend them:
  // when the moves round them alone do not, the pass stops here rather than
  // reshape every quad of a result that is refused (noisy pipe at 3 mean
  // edges: 3 711 moves, a second, for the same folded quad). When they do,
  // the moves of every vertex start from the places they mended: from the
  // folded places those moves may leave the quad folded (noisy pipe at 2
  // mean edges: a quad of scaled Jacobian -0.0008 kept as it was and the
  // result refused, where its neighbours' moves alone mended it).
  const std::size_t folded = folded_quads(V, Q);
  dmat from = V;
  if (folded > 0 && !folds_mended_by_moves(Q, QL, ground, TV, from)) {
    std::cout << "-- quads reshaped on the input: not tried, " << folded
              << " folded quads stay folded whatever moves of their corners: the result is refused" << std::endl;
    return;
  }
  for (int round = 0; round < reshape_rounds && !better; ++round) {
    moved = from;
    moves = move_for_quality(moved, Q, QL, ground, TV, &kept);
    if (moves == 0 && folded == 0) return;
    after = measure_coverage(TV, TF, moved, Q, in);
    const std::vector<lost_line> lost = lost_feature_lines(mesh0, fl0, moved, Q, QL);
    better = farthest(*after) <= bound && lost.size() <= lost_before && folded_quads(moved, Q) <= folded_quads(V, Q);
    if (!better && keep_round_far_places(mesh0, V, Q, *after, bound, strays, lost, kept) == 0) break;
  }
  std::cout << std::setprecision(3) << "-- quads reshaped on the input: " << moves
            << " vertex moves, mean scaled Jacobian " << mean_sj(V) << " -> " << mean_sj(moved) << ", the farthest "
            << farthest(*coverage) << " -> " << farthest(*after) << " quad edges off, "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s"
            << (better ? "" : "; not kept") << std::setprecision(6) << std::endl;
  if (!better) return;
  V = std::move(moved);
  coverage = std::move(after);
}

void shrink_stray_quads(const tri_mesh& mesh0, const idmat& fl0, bool strays, dmat& V, idmat& Q, const idmat& QL,
                        std::optional<surface_coverage>& coverage, const surface_projector* input)
{
  if (!strays || Q.cols() == 0 || folded_quads(V, Q) > 0) return;
  const dmat& TV = *mesh0.verts;
  const idmat& TF = *mesh0.faces;
  std::optional<surface_projector> own;
  const surface_projector& in = input_tree(input, TV, TF, own);
  if (!coverage) coverage = measure_coverage(TV, TF, V, Q, &in);
  const surface_coverage& c = *coverage;
  const double before = c.stray / c.mean_edge, gap_bound = std::max(c.gap / c.mean_edge, cover_limit);
  if (!(before > cover_limit)) return;
  dmat moved = V;
  idmat turned = Q;
  surface_coverage after = c;
  const std::size_t count = shrink_rounds(TV, TF, in, fl0, moved, turned, QL, after);
  if (count == 0) return;
  const double stray = after.stray / after.mean_edge;
  const bool better = stray < before && after.gap / after.mean_edge <= gap_bound && folded_quads(moved, turned) == 0;
  std::cout << std::setprecision(3) << "-- keep the quads on the surface: " << count
            << " corners of quads far off it moved on the input, the farthest quad point " << before << " -> " << stray
            << " quad edges off" << (better ? "" : "; not kept") << std::setprecision(6) << std::endl;
  if (!better) return;
  V = std::move(moved);
  Q = std::move(turned);
  coverage = std::move(after);
}

void land_result(const tri_mesh& mesh0, const idmat& fl0, dmat& V, idmat& Q, idmat& QL,
                 std::optional<surface_coverage>& coverage, const surface_projector* input)
{
  constexpr double tolerance = 1e-3;  // in mean quad edges
  if (Q.cols() == 0) return;
  std::optional<surface_projector> own;
  const surface_projector* in = &input_tree(input, *mesh0.verts, *mesh0.faces, own);
  const landing_count n = land_on_input(V, Q, QL, *mesh0.verts, *mesh0.faces, fl0, tolerance, in);
  // A refused landing moves nothing: the coverage measured stays true.
  if (n.left < n.off) coverage.reset();
  if (n.off > 0)
    std::cout << "-- vertices put back onto the input: " << n.off - n.left << " of " << n.off << " off it ("
              << n.relaxed << " after relaxing their neighbours, " << n.joined << " joined to a neighbour)"
              << std::endl;
  // The delivered quads are cut along the diagonal that follows the input.
  if (turn_quads_to_surface(*mesh0.verts, *mesh0.faces, V, Q, in) > 0) coverage.reset();
}

namespace {

// A vertex the landing joined to a neighbour, a lost line's edges split in
// three: the quads there changed after post-processing's valence cleanup,
// and the defects those changes leave (a 3-5 pair beside each split line
// edge, a 5 where a vertex joined its neighbour) are cancelled by that
// cleanup again, under the coverage bar the pipeline gives it, and the
// vertices it moved go back onto the input. On a copy, kept when the quads
// then have fewer irregular interior vertices, no more folded quads and no
// more lost lines: the second landing may join a vertex again (pinion at 1
// mean edge: one defect cancelled, a join that added two).
void clean_after_landing(const tri_mesh& mesh0, const idmat& fl0, bool strays, bool line_glide, std::size_t tries,
                         dmat& V, idmat& Q, idmat& QL, std::optional<surface_coverage>& coverage,
                         const surface_projector* input)
{
  dmat V2 = V;
  idmat Q2 = Q, QL2 = QL;
  const glide_cover_bar bar{cover_limit, strays, tries};
  const pair_cleanup c = cancel_defects_on_surface(V2, Q2, QL2, line_glide, &bar, *input);
  if (c.rotations + c.collapses + c.doublets == 0) return;
  std::cout << "-- valence defects cancelled after the landing: " << c.rotations << " quad pairs re-split, "
            << c.collapses << " quads collapsed, " << c.doublets << " doublets removed" << std::endl;
  std::optional<surface_coverage> landed;
  land_result(mesh0, fl0, V2, Q2, QL2, landed, input);
  const std::size_t before = irregular_interior_vertices(static_cast<std::size_t>(V.cols()), Q),
                    after = irregular_interior_vertices(static_cast<std::size_t>(V2.cols()), Q2);
  const bool kept =
      after < before && folded_quads(V2, Q2) <= folded_quads(V, Q) &&
      lost_feature_lines(mesh0, fl0, V2, Q2, QL2).size() <= lost_feature_lines(mesh0, fl0, V, Q, QL).size();
  std::cout << "-- irregular interior vertices after the landing's cleanup: " << before << " -> " << after
            << (kept ? "" : "; not kept") << std::endl;
  if (!kept) return;
  V = std::move(V2);
  Q = std::move(Q2);
  QL = std::move(QL2);
  coverage.reset();
}

}  // namespace

void bring_onto_input(const tri_mesh& mesh0, const idmat& fl0, bool strays, dmat& V, idmat& Q, idmat& QL,
                      std::optional<surface_coverage>& coverage, const surface_projector* input, bool line_glide,
                      std::size_t tries)
{
  std::optional<surface_projector> own;
  const surface_projector* in = &input_tree(input, *mesh0.verts, *mesh0.faces, own);
  const long delivered = Q.cols();
  land_result(mesh0, fl0, V, Q, QL, coverage, in);
  if (keep_lost_lines(mesh0, fl0, V, Q, QL, in)) coverage.reset();
  // Quads with no feature line are left as the extraction's cleanup left
  // them, as quad_post leaves them.
  if (Q.cols() != delivered && QL.size() > 0)
    clean_after_landing(mesh0, fl0, strays, line_glide, tries, V, Q, QL, coverage, in);
  pull_onto_input(mesh0, fl0, strays, V, Q, QL, coverage, in);
  split_far_quads(mesh0, fl0, strays, V, Q, QL, coverage, in);
  shrink_stray_quads(mesh0, fl0, strays, V, Q, QL, coverage, in);
}

bool covered_without_round(const tri_mesh& mesh0, const idmat& fl0, dmat& V, idmat& Q, idmat& QL,
                           std::optional<surface_coverage>& coverage, const surface_projector* input, bool line_glide,
                           std::size_t tries)
{
  const dmat& TV = *mesh0.verts;
  const idmat& TF = *mesh0.faces;
  std::optional<surface_projector> own;
  const surface_projector* in = &input_tree(input, TV, TF, own);
  if (!coverage) coverage = measure_coverage(TV, TF, V, Q, in);
  auto farthest = [](const surface_coverage& x) { return std::max(x.gap, x.stray) / x.mean_edge; };
  const double before = farthest(*coverage);
  if (!(before > cover_limit) || before > cover_mend_reach || folded_quads(V, Q) > 0) return false;
  dmat V2 = V;
  idmat Q2 = Q, QL2 = QL;
  std::optional<surface_coverage> after = coverage;
  bring_onto_input(mesh0, fl0, true, V2, Q2, QL2, after, in, line_glide, tries);
  if (!after) after = measure_coverage(TV, TF, V2, Q2, in);
  const double off = farthest(*after);
  const bool covered = !(off > cover_limit) && folded_quads(V2, Q2) == 0;
  std::cout << std::setprecision(3) << "-- keep the surface covered: on the input the quads leave points " << off
            << " quad edges off" << (covered ? "; no round" : "; that is undone, a round remeshes there")
            << std::setprecision(6) << std::endl;
  if (!covered) return false;
  V = std::move(V2);
  Q = std::move(Q2);
  QL = std::move(QL2);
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
