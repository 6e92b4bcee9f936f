// The passes of a run asked for a quad count (quads=).
#include "post/pipeline_passes.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/quad_size.hpp"
#include "geometry/mesh_measure.hpp"
#include "geometry/segment_grid.hpp"
#include "mesh/quad_mesh_check.hpp"
#include "mesh/read_feature.hpp"
#include "mesh/vec3.hpp"
#include "post/feature_repair.hpp"
#include "post/topology_guard.hpp"

namespace tolv {
namespace morse {
namespace passes {

namespace {

// A run asked for a quad count (quads=). The loading chooses the scale from
// the area and the frames (frame/quad_size.hpp); the loops of the surface
// that are short against the quads then get frames halved around them, which
// at coarse sizes multiplies the count there. So the first pass plans those
// halvings at a few scales around the chosen one and starts at the scale
// whose estimate, with them, is closest to the count; a count that no scale
// comes near is refused before any solve, naming the least. A pass that still
// misses by more than count_tolerance is corrected once: the estimate is
// calibrated by the quads the extraction made, and what post-processing added
// (the repairs' rows along the feature lines, which grow as the quads coarsen
// against them) is taken to grow in proportion to the scale. The clean pass
// closest to the count is delivered.
// The estimates along the scales scale x 2^(k/step), k = 1, 2, ... (or -1,
// -2, ... when `down`), at most `steps` of them, until one passes the target
// (it and the one before stay candidates), the plan fails (infinite: coarser
// scales fail too), or, going coarser, the estimate rose twice in a row, as
// the loops' halvings outgrow the coarsening. Planning at coarse scales probes wide balls, so the
// walk stops as soon as it can. Each (scale, estimate) pair goes to `visit`.
template <class Estimate, class Visit>
void walk_scales(double scale, double start, double target, bool down, int step, int steps, Estimate estimate,
                 Visit visit)
{
  double last = start, before = std::numeric_limits<double>::quiet_NaN();
  for (int k = 1; k <= steps; ++k) {
    const double s = scale * std::exp2(static_cast<double>(down ? -k : k) / step);
    const double n = estimate(s);
    if (!std::isfinite(n)) return;
    visit(s, n);
    if (down ? n >= target : n <= target) return;
    if (!down && n > last && last > before) return;
    before = last;
    last = n;
  }
}

// The count estimate at `scale` of frames ff loaded at ff_scale, with the
// frames halved as `start` says (none when empty) and where the loops of the
// surface need it, as a pass plans them with balls of `reach` (halvings of
// the plan, when asked for, come back), then sized to the curved lines at
// `line_sizing`. Infinite where the plan fails: the pass would refuse that
// scale.
double planned_quads(const tri_mesh& mesh, const idmat& fl, const dmat& ff, double ff_scale, double scale,
                     bool keep_topology, const count_sizing& sized, std::vector<int>* halvings = nullptr,
                     const std::vector<int>& start = {}, double reach = topology_reach)
{
  dmat f = ff;
  for (double& x : f) x *= scale / ff_scale;
  std::vector<int> h = start;
  h.resize(static_cast<std::size_t>(mesh.faces->size()) / 3, 0);
  if (keep_topology) {
    topology_plan plan =
        plan_topology_refinement(*mesh.verts, *mesh.faces, fl, face_quad_edges(f), reach, topology_max_halvings, h, {});
    if (plan.failed) return std::numeric_limits<double>::infinity();
    h = std::move(plan.halvings);
  }
  const double n =
      tolv::surf_frame::quad_count_model(*mesh.verts, *mesh.faces, fl, sized(shortened_frames(f, h))).quads_at(1);
  if (halvings) *halvings = std::move(h);
  return n;
}

// The halvings of a pass at scale `from` carried to a pass at scale `to`:
// faces refined there keep about the quad edge length they had (to within a
// factor of the square root of two), so the places that pass had to refine
// round by round (folded quads, parts left uncovered, topology lost) start
// refined, and cost about the quads they cost there.
std::vector<int> carried_halvings(const std::vector<int>& halvings, double from, double to)
{
  const int more = static_cast<int>(std::lround(std::log2(to / from)));
  std::vector<int> out(halvings.size(), 0);
  for (std::size_t f = 0; f < halvings.size(); ++f)
    if (halvings[f] > 0) out[f] = std::clamp(halvings[f] + more, 0, topology_max_halvings);
  return out;
}

// How far a count is from the target, as a ratio in log scale.
double count_miss(double quads, double target) { return std::fabs(std::log(quads / target)); }

// The scale of the correcting pass after `first`, or 0 when no scale is
// estimated within count_tolerance of the count, nor halfway there from the
// first pass (such a pass is not worth its solve); least: the least count
// estimated.
double correct_count_scale(const made_pass& first, double target, bool keep_topology, double line_sizing,
                           bool line_webs, double& least)
{
  // A first pass that left folded quads, a part uncovered or quads off the
  // surface even after its rounds is not made coarser: coarser quads lose
  // more. It runs once more at its own scale, from its refinement.
  if (first.folded != 0 || first.off_cover()) return first.scale;
  const tri_mesh& mesh = *first.mesh0;
  // The correcting pass starts from the first pass's halvings, carried to its
  // scale; the loops are planned on top of them, in balls as wide as the
  // first pass found it needed to keep the topology. Without halvings in the
  // first pass the loops are taken as they were there: no plan is made
  // (planning at coarse scales probes wide balls).
  const bool plan =
      keep_topology && std::any_of(first.halvings.begin(), first.halvings.end(), [](int h) { return h > 0; });
  // The frames as the remeshings sized them to the curved lines: the
  // bound is a length, so sized quads do not coarsen with the scale.
  const count_sizing sized(line_sizing, mesh, first.fl0, false, false, line_webs);
  const tolv::surf_frame::quad_count_model as_first(*mesh.verts, *mesh.faces, first.fl0,
                                                    sized(shortened_frames(first.ff0, first.halvings)));
  auto field_estimate = [&](double s) {
    const std::vector<int> carried = carried_halvings(first.halvings, first.scale, s);
    if (plan)
      return planned_quads(mesh, first.fl0, first.ff0, first.scale, s, true, sized, nullptr, carried, first.reach);
    dmat f = first.ff0;
    for (double& x : f) x *= s / first.scale;
    return tolv::surf_frame::quad_count_model(*mesh.verts, *mesh.faces, first.fl0, sized(shortened_frames(f, carried)))
        .quads_at(1);
  };
  // Where the frames were sized, the sizing on the loaded mesh is corrected
  // at each scale by its ratio to that on the mesh the first pass solved on
  // (rotor at quads=500: 498 quads estimated on the loaded mesh, 651 on the
  // solved one, 596 made).
  std::optional<count_sizing> sized_solved;
  if (first.solved.mesh) sized_solved.emplace(line_sizing, *first.solved.mesh, first.solved.fl, true, false, line_webs);
  auto corrected = [&](double s) {
    const double n = field_estimate(s);
    if (!first.solved.mesh || !std::isfinite(n)) return n;
    dmat f = first.ff0, g = first.solved.ff;
    for (double& x : f) x *= s / first.scale;
    for (double& x : g) x *= s / first.scale;
    const tri_mesh& solved = *first.solved.mesh;
    const double loaded = tolv::surf_frame::quad_count_model(*mesh.verts, *mesh.faces, first.fl0,
                                                             sized(shortened_frames(f, first.halvings)))
                              .quads_at(1);
    const double refined =
        tolv::surf_frame::quad_count_model(*solved.verts, *solved.faces, first.solved.fl, (*sized_solved)(g))
            .quads_at(1);
    return loaded > 0 ? n * refined / loaded : n;
  };
  // The estimate is calibrated at the first pass's scale, with the halvings
  // it delivered.
  double at_first = corrected(first.scale);
  if (!std::isfinite(at_first)) at_first = as_first.quads_at(1);
  const double made = static_cast<double>(first.quads()), field = static_cast<double>(first.field_quads);
  // Along feature lines the repairs split edges, whose rows stay about as
  // many as the quads coarsen; without feature lines they split whole quad
  // sheets, which shrink with the quads: there the whole count is scaled.
  const bool split_rows = field > 0 && first.fl0.size() > 0;
  const double calibration = split_rows && at_first > 0 ? field / at_first : made / std::max(at_first, 1.0);
  const double added = split_rows ? made - field : 0;
  least = made;
  double scale = 0, best = made;
  auto estimate = [&](double s) { return calibration * corrected(s) + added; };
  walk_scales(first.scale, made, target, made < target, 8, 16, estimate, [&](double s, double n) {
    least = std::min(least, n);
    if (count_miss(n, target) < count_miss(best, target)) best = n, scale = s;
  });
  // Where the frames are sized the count levels off as the scale grows, and
  // the estimate of that floor errs by more than elsewhere (rotor at
  // quads=500: 581 estimated from scale 0.2 on, 551 to 565 made): a scale
  // whose estimate comes within twice the tolerance is worth its solve.
  const double reach = first.solved.mesh ? 2 * count_tolerance : count_tolerance;
  const bool close = count_miss(best, target) <= std::log(1 + reach);
  return close || count_miss(best, target) < 0.5 * count_miss(made, target) ? scale : 0.0;
}

// Where the repairs split whole quad sheets along the boundary or the
// coverage rounds refine thin parts, the count moves erratically with the
// scale and a corrected pass may still miss a count the estimates call
// reachable. Then passes go on, up to count_max_passes in all, each at the
// scale next_count_scale gives.
constexpr std::size_t count_max_passes = 4;

// The scale for the next such pass, or 0 when no new scale is worth a pass.
// When clean passes lie on both sides of the count, the geometric mean of the
// closest scale on each side (a power law through the two can land on the far
// side of a step); otherwise the clean pass whose scale lies furthest towards
// the count is corrected by the square root of its ratio (by the ratio itself
// where the count moved less than in proportion to the scale), but not past
// a pass that came out unclean.
double next_count_scale(const std::vector<made_pass>& passes, double target)
{
  const made_pass* over = nullptr;   // too many quads, at the largest such scale
  const made_pass* under = nullptr;  // too few, at the smallest such scale
  for (const made_pass& p : passes) {
    if (p.folded != 0 || p.off_cover()) continue;
    if (static_cast<double>(p.quads()) > target) {
      if (!over || p.scale > over->scale) over = &p;
    } else if (!under || p.scale < under->scale) {
      under = &p;
    }
  }
  double scale = 0;
  if (over && under && over->scale < under->scale) {
    scale = std::sqrt(over->scale * under->scale);
  } else if (over || under) {
    const made_pass& from = over ? *over : *under;
    double power = 2;
    for (const made_pass& p : passes)
      if (&p != &from && p.folded == 0 && !p.off_cover() && p.scale != from.scale &&
          (p.quads() > target) == (from.quads() > target)) {
        const double moved = std::log(static_cast<double>(p.quads()) / static_cast<double>(from.quads())) /
                             std::log(from.scale / p.scale);
        if (!(moved >= 1)) power = 1;
      }
    scale = from.scale * std::pow(static_cast<double>(from.quads()) / target, 1 / power);
    // A pass that came out unclean at a scale on the way bounds the step:
    // the next one lies halfway (geometric mean) between it and `from`.
    for (const made_pass& p : passes)
      if ((p.folded != 0 || p.off_cover()) && (p.scale - from.scale) * (scale - from.scale) > 0 &&
          std::fabs(std::log(p.scale / from.scale)) <= std::fabs(std::log(scale / from.scale)))
        scale = std::sqrt(from.scale * p.scale);
  }
  if (!std::isfinite(scale) || scale <= 0) return 0;
  for (const made_pass& p : passes)
    if (std::fabs(scale / p.scale - 1) < 0.01) return 0;
  return scale;
}

// A pass neither folded nor off the surface.
bool clean(const made_pass& p) { return p.folded == 0 && !p.off_cover(); }

// Every clean pass above the count, and a coarser one that lost a part of
// the surface (a thin part whose quads collapsed, which the coverage rounds
// could not bring back): the count cannot be met with the surface covered.
// True, after one line naming the least count that kept it.
bool refused_for_cover(const std::vector<made_pass>& passes, double target)
{
  const made_pass* least_clean = nullptr;
  bool all_above = true;
  for (const made_pass& p : passes)
    if (clean(p)) {
      all_above = all_above && static_cast<double>(p.quads()) > (1 + count_tolerance) * target;
      if (!least_clean || p.quads() < least_clean->quads()) least_clean = &p;
    }
  const made_pass* lost = nullptr;  // the finest uncovered pass coarser than every clean one
  for (const made_pass& p : passes) {
    bool coarser = p.uncovered();
    for (const made_pass& q : passes)
      if (clean(q) && !(p.scale > q.scale)) coarser = false;
    if (coarser && (!lost || p.scale < lost->scale)) lost = &p;
  }
  if (!all_above || !lost) return false;
  std::cerr << "# [ ERROR ] quads=" << target << std::setprecision(3)
            << ": too few quads for this surface; coarser quads lose a part of it (at scale " << lost->scale
            << " a part " << lost->coverage.gap / lost->coverage.mean_edge << " quad edges from them), and about "
            << least_clean->quads() << " quads at the least keep it covered (scale " << least_clean->scale << ")."
            << std::setprecision(6) << std::endl;
  return true;
}

// A pass at another scale is worth its solves only while it may land nearer
// the count than the closest clean pass so far: its retries may ask for the
// count and its band, or for the quads of that pass when it lies above.
double count_bound(const std::vector<made_pass>& passes, double target)
{
  const made_pass* closest = nullptr;
  for (const made_pass& p : passes)
    if (clean(p) && (!closest || p.miss(target) < closest->miss(target))) closest = &p;
  const double band = (1 + count_tolerance) * target;
  return closest ? std::max(band, static_cast<double>(closest->quads())) : band;
}

// A coarser pass ended at a retry past its bound while every clean pass
// lies above the count's band: the loops of the surface need more quads than
// asked for at any scale tried. True, after one line naming the least count
// made, as the refusal before the first pass does.
bool refused_for_loops(const std::vector<made_pass>& passes, double target)
{
  const made_pass* fewest = nullptr;
  for (const made_pass& p : passes)
    if (clean(p) && (!fewest || p.quads() < fewest->quads())) fewest = &p;
  if (!fewest || !(static_cast<double>(fewest->quads()) > (1 + count_tolerance) * target)) return false;
  std::cerr << "# [ ERROR ] quads=" << target
            << ": too few quads for this surface; the refinement its loops need leaves about " << fewest->quads()
            << " quads at the least (scale " << std::setprecision(3) << fewest->scale << std::setprecision(6) << ")."
            << std::endl;
  return true;
}

}  // namespace

repair_split_estimate::repair_split_estimate(const tri_mesh& mesh, const idmat& fl, const dmat& ff)
{
  namespace vec3 = tolv::mesh::vec3;
  const dmat& V = *mesh.verts;
  const std::size_t nv = static_cast<std::size_t>(V.size()) / 3, nf = static_cast<std::size_t>(mesh.faces->size()) / 3;
  if (fl.size() == 0 || nv == 0) return;
  tolerance_ = feature_chord_tolerance * tolv::mesh::bounding_box_diagonal(V);
  // The mean frame length of the faces at each vertex.
  std::vector<double> frame(nv, 0), faces_at(nv, 0);
  const std::vector<double> edge = face_quad_edges(ff);
  for (std::size_t f = 0; f < nf; ++f)
    for (int k = 0; k < 3; ++k) {
      const std::size_t v = (*mesh.faces)(3 * f + k);
      frame[v] += edge[f], faces_at[v] += 1;
    }
  std::vector<std::vector<std::size_t>> chains;
  idmat edge_chain;
  tolv::surf_feature::get_feature_chains(fl, chains, edge_chain);
  for (const std::vector<std::size_t>& chain : chains) {
    if (chain.size() < 2 || std::any_of(chain.begin(), chain.end(), [nv](std::size_t v) { return v >= nv; })) continue;
    std::vector<line_point> line(chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const std::size_t v = chain[i];
      for (int r = 0; r < 3; ++r) line[i].p[r] = V(3 * v + r);
      line[i].frame = faces_at[v] > 0 ? frame[v] / faces_at[v] : 0;
      line[i].arc = 0;
      if (i > 0) {
        double d[3];
        vec3::sub(line[i].p, line[i - 1].p, d);
        line[i].arc = line[i - 1].arc + vec3::norm(d);
      }
    }
    closed_.push_back(chain.front() == chain.back() ? 1 : 0);
    lines_.push_back(std::move(line));
  }
}

namespace {

// How many of n chords of equal arc length along a line stray from it by
// more than tol.
std::size_t straying_chords(const std::vector<repair_split_estimate::line_point>& line, std::size_t n, double tol)
{
  const double length = line.back().arc;
  // The point at arc length a, walking on from segment i.
  auto at = [&](double a, std::size_t& i, double* p) {
    while (i + 2 < line.size() && line[i + 1].arc < a) ++i;
    const double span = line[i + 1].arc - line[i].arc;
    const double t = span > 0 ? std::clamp((a - line[i].arc) / span, 0.0, 1.0) : 0.0;
    for (int r = 0; r < 3; ++r) p[r] = line[i].p[r] + t * (line[i + 1].p[r] - line[i].p[r]);
  };
  std::size_t count = 0, seg = 0, next = 1;
  double a[3], b[3];
  at(0, seg, a);
  for (std::size_t c = 1; c <= n; ++c) {
    const double end = length * static_cast<double>(c) / static_cast<double>(n);
    at(end, seg, b);
    double far = 0;
    for (; next + 1 < line.size() && line[next].arc < end; ++next)
      far = std::max(far, tolv::mesh::point_segment_distance(line[next].p, a, b));
    if (far > tol) ++count;
    std::copy(b, b + 3, a);
  }
  return count;
}

}  // namespace

double repair_split_estimate::straying(double ratio) const
{
  double count = 0;
  for (std::size_t l = 0; l < lines_.size(); ++l) {
    const std::vector<line_point>& line = lines_[l];
    if (!(line.back().arc > 0)) continue;
    // As many chords as quad edges fit along the line. The quads' edges do
    // not fall at equal lengths, so a fractional count weighs the two whole
    // counts around it (a hard rounding made the estimate jump: pinion at
    // quads=500 none at scale 0.173, 24 at 0.18, where the first pass split
    // 18 edges). Chords shorter than half the line's segments are taken as
    // such (they stray no more), which bounds the work by the line's size.
    double edges = 0;
    for (std::size_t i = 1; i < line.size(); ++i) {
      const double e = 0.5 * ratio * (line[i - 1].frame + line[i].frame);
      if (e > 0) edges += (line[i].arc - line[i - 1].arc) / e;
    }
    const double least = closed_[l] ? 3 : 1, most = 2.0 * static_cast<double>(line.size());
    edges = std::clamp(edges, least, std::max(least, most));
    const double whole = std::floor(edges), share = edges - whole;
    const std::size_t n = static_cast<std::size_t>(whole);
    count += (1 - share) * static_cast<double>(straying_chords(line, n, tolerance_));
    if (share > 0) count += share * static_cast<double>(straying_chords(line, n + 1, tolerance_));
  }
  return count;
}

bool retry_past_count(const tri_mesh& mesh, const idmat& fl, const dmat& ff, double line_sizing, bool line_webs,
                      const std::vector<int>& before, const std::vector<int>& halvings, double last_quads, double bound)
{
  // The last remeshing's quads grown as the frames' metric area grows: the
  // count model alone is far off where earlier rounds halved the frames of
  // thin parts (horsers at quads=250: 262 quads from frames it put at 1000).
  // Faces the sizing shortened gain less from a halving, or nothing.
  const count_sizing sized(line_sizing, mesh, fl, false, false, line_webs);
  auto area = [&](const std::vector<int>& h) {
    return tolv::surf_frame::metric_area(*mesh.verts, *mesh.faces, sized(shortened_frames(ff, h)));
  };
  const double last = area(before), next = area(halvings);
  const double asked = last > 0 ? last_quads * next / last : 0;
  if (!(asked > bound)) return false;
  std::cout << "-- keep topology: that refinement asks for about " << std::lround(asked) << " quads, more than the "
            << std::lround(bound) << " a pass for this count may make; no more retries" << std::endl;
  topology_failure.kept << "a retry to keep it asks for about " << std::lround(asked) << " quads." << std::endl;
  return true;
}

namespace {

// The first pass's scale for a count, the walk starting at scale `start`
// (frames ff at `loaded`) and aiming at `aim` quads, for the count `target`.
bool count_scale_from(const tri_mesh& mesh, const idmat& fl, const dmat& ff, double loaded, double start, double target,
                      double aim, bool keep_topology, double line_sizing, bool line_webs, double& scale)
{
  scale = start;
  std::vector<int> h;
  const count_sizing sized(line_sizing, mesh, fl, false, false, line_webs);
  const double loops_at_start = planned_quads(mesh, fl, ff, loaded, start, keep_topology, sized, &h);
  const bool halved = std::any_of(h.begin(), h.end(), [](int x) { return x > 0; });
  // Frames sized to the curved lines leave the repairs fewer chords to split.
  const dmat sized_ff = sized(ff);
  const bool is_sized = !std::equal(sized_ff.begin(), sized_ff.end(), ff.begin());
  const repair_split_estimate repair(mesh, fl, sized_ff);
  const double added = repair.quads(1);
  if (!halved && !is_sized && !(added > 0)) return true;
  const double at_start = loops_at_start + added;
  double best = at_start, least = at_start, least_scale = start, least_loops = loops_at_start;
  auto visit = [&](double s, double n) {
    if (count_miss(n, aim) < count_miss(best, aim)) best = n, scale = s;
    if (n < least) least = n, least_scale = s, least_loops = n - added;
  };
  // The repairs' quads are taken as estimated at the loaded scale: measured
  // on the CAD parts they do not fall as the quads coarsen (rotor at 1, 2
  // and 3 mean edges: 256, 396 and 412), while the estimate at coarser
  // scales, where the lines' short loops get refined too, overshoots (rotor
  // at quads=500 chose a scale that made 757 quads, not 500).
  auto estimate = [&](double s) { return planned_quads(mesh, fl, ff, loaded, s, keep_topology, sized) + added; };
  // Coarser scales while the halvings and the repairs leave too many quads;
  // finer ones when they leave too few, or when the halvings may fall away.
  if (at_start > aim) walk_scales(start, at_start, aim, false, 4, 12, estimate, visit);
  walk_scales(start, at_start, aim, true, 4, at_start > aim ? 2 : 12, estimate, visit);
  std::cout << "-- quads=" << target << ": at scale " << start;
  if (halved) std::cout << " the loops of the surface need refinement";
  if (is_sized) std::cout << (halved ? "," : "") << " the frames are sized to its curved feature lines";
  if (added > 0)
    std::cout << (halved || is_sized ? " and" : "") << " the repairs add about " << std::lround(added)
              << " quads along its curved feature lines";
  std::cout << " (about " << std::lround(at_start) << " quads); scale " << scale << " gives about " << std::lround(best)
            << std::endl;
  if (least <= (1 + count_tolerance) * aim) return true;
  // Webs of short lines are sized here by gaps measured along the loaded
  // mesh's edges, which on a coarse tessellation run longer than on the mesh
  // a remeshing refines (helmet at 1 to 3 mean edges: 0.65 of the quads its
  // remeshings sized): no refusal from such an estimate. The first pass runs
  // where the estimate is least, and the pass after it, calibrated by the
  // quads made, names the least count or lands.
  if (sized.sizes_webs(ff)) {
    scale = least_scale;
    std::cout << "-- quads=" << target << ": the frames are sized to webs of short feature lines, which this mesh "
              << "measures coarsely; the first pass runs at scale " << scale << ", where the estimate is least"
              << std::endl;
    return true;
  }
  // A count far below the least starts at a scale coarser than where the
  // estimate is least, and the walk above stops short of it (rotor: quads=10
  // started at scale 2.2 and named 995 quads the least, quads=20 named 621,
  // where scale 0.13 leaves about 495). Finer scales until the estimate has
  // doubled find it: the run goes there if it fits the count, else the
  // refusal names it. There the repairs' quads are those of the finer scale
  // (fewer chords stray), not the coarse start's.
  for (int k = 1; k <= 24; ++k) {
    const double s = start * std::exp2(-k / 4.0);
    const double loops = planned_quads(mesh, fl, ff, loaded, s, keep_topology, sized);
    const double n = loops + std::min(added, repair.quads(s / loaded));
    if (!std::isfinite(n) || n > 2 * least) break;
    if (n < least) least = n, least_scale = s, least_loops = loops;
  }
  if (least <= (1 + count_tolerance) * aim) {
    scale = least_scale;
    std::cout << "-- quads=" << target << ": scale " << scale << " gives about " << std::lround(least) << std::endl;
    return true;
  }
  std::cerr << "# [ ERROR ] quads=" << target << ": too few quads for this surface; ";
  if (least_loops > (1 + count_tolerance) * aim && is_sized)
    std::cerr << "the refinement its loops need and the frames sized to its curved feature lines leave";
  else if (least_loops > (1 + count_tolerance) * aim)
    std::cerr << "the refinement its loops need leaves";
  else
    std::cerr << "the rows the repairs add along its curved feature lines leave";
  std::cerr << " about " << std::lround(least - (aim - target)) << " quads at the least (scale " << least_scale << ")."
            << std::endl;
  return false;
}

// A field without feature lines whose singular vertices, beyond those the
// surface needs, the solve smooths away makes fewer quads than its metric
// area: where its frames turn fast the grid runs sparser than they ask. The
// dragon's field (822 such vertices) made 123 to 248 quads fewer than the
// count at 25 000 to 400 000 faces and 500 to 8000 quads: about a quarter of
// a quad per such vertex, and at most a quarter of the count (at 500 quads
// the singular vertices outnumber the quads, and most pairs cancel within
// one). With feature lines, which the field follows, none is taken.
constexpr double smoothed_singularity_quads = 0.25;
constexpr double smoothed_singularity_share = 0.25;

// The quads a count `target` loses so, as above (`beyond`: the singular
// vertices beyond those the surface needs).
double smoothed_singularity_loss(const idmat& fl, double beyond, double target)
{
  if (fl.size() > 0) return 0;
  return std::min(smoothed_singularity_quads * std::max(beyond, 0.0), smoothed_singularity_share * target);
}

}  // namespace

bool choose_count_scale(const tri_mesh& mesh, const idmat& fl, const dmat& ff, double loaded, double target,
                        bool keep_topology, double line_sizing, bool line_webs, double singular_beyond, double& scale,
                        double& aimed_above)
{
  aimed_above = 0;
  // (A loss within a few hundredths of the count is left to the tolerance.)
  const double lost = smoothed_singularity_loss(fl, singular_beyond, target);
  if (lost >= 0.02 * target) {
    const double r = tolv::surf_frame::quad_count_model(*mesh.verts, *mesh.faces, fl, ff).scale_for(target + lost);
    if (r > 0 && std::isfinite(r)) {
      std::cout << "-- quads=" << target << ": the solve smooths away singular vertices of the given field, about "
                << std::lround(lost) << " quads fewer; scale " << loaded * r << " aims at "
                << std::lround(target + lost) << std::endl;
      aimed_above = lost;
      return count_scale_from(mesh, fl, ff, loaded, loaded * r, target, target + lost, keep_topology, line_sizing,
                              line_webs, scale);
    }
  }
  return count_scale_from(mesh, fl, ff, loaded, loaded, target, target, keep_topology, line_sizing, line_webs, scale);
}

int finer_until_quads(const pipeline_settings& set, double target, made_pass& first, int& solves)
{
  double scale = first.scale;
  for (int k = 1; k <= empty_count_retries; ++k) {
    const double finer = scale / std::sqrt(2.0);
    std::cout << "-- quads=" << target << ": at scale " << scale << " no quad is left; the run goes on at scale "
              << finer << std::endl;
    tolv::surf_frame::quad_size at;
    at.value = finer;
    made_pass next;
    next.hold_empty = k < empty_count_retries;
    const int status = tessaline_pass(set, at, next);
    solves += next.solves;
    if (status == 0) first = std::move(next);
    if (status != pipeline_code::no_quad) return status;
    scale = finer;
  }
  return pipeline_code::no_quad;
}

int count_passes(const pipeline_settings& set, double target, std::vector<made_pass>& passes, int& solves,
                 std::chrono::steady_clock::time_point start)
{
  static const char* const ordinal[] = {"first", "second", "third", "fourth"};
  const bool keep_topology = set.keep_topology;
  double least = std::numeric_limits<double>::infinity();
  int last = 0;
  double lost_topology_at = 0;  // the scale of a later pass that could not keep the topology
  bool cut_by_count = false;    // a later pass ended at a retry past its count bound
  auto run_at = [&](double scale) {
    std::cout << "-- quads=" << target << ": the " << ordinal[std::min<std::size_t>(passes.size(), 4) - 1]
              << " pass made " << passes.back().quads() << " quads; the run goes on at scale " << scale << std::endl;
    tolv::surf_frame::quad_size at;
    at.value = scale;
    made_pass next;
    // The correcting pass starts from the first pass's refinement; later ones
    // start afresh, as carrying it on from pass to pass piles it up.
    if (passes.size() == 1) {
      next.seed_halvings = carried_halvings(passes[0].halvings, passes[0].scale, scale);
      next.seed_reach = passes[0].reach;
    }
    next.count_bound = count_bound(passes, target);
    // An empty result is told only when no pass is left to deliver.
    next.hold_empty = true;
    topology_failure.later_pass = true;
    topology_failure.kept.str("");
    last = tessaline_pass(set, at, next);
    topology_failure.later_pass = false;
    solves += next.solves;
    cut_by_count = cut_by_count || next.cut_by_count;
    if (last == 0) passes.push_back(std::move(next));
    if (last == topology_status) lost_topology_at = scale;
  };
  const double scale = correct_count_scale(passes[0], target, keep_topology, set.line_sizing, set.line_webs, least);
  if (scale > 0) run_at(scale);
  // Where the repairs add or drop whole rows the count moves in a step
  // between two scales: two clean passes on either side of the count, both
  // off by more than the tolerance, get one more between them, at the scale
  // where the count runs through the target on a power law through the two.
  if (last == 0 && passes.size() == 2 && clean(passes[0]) && clean(passes[1]) &&
      passes[0].miss(target) > count_tolerance && passes[1].miss(target) > count_tolerance &&
      (static_cast<double>(passes[0].quads()) > target) != (static_cast<double>(passes[1].quads()) > target)) {
    const double q0 = static_cast<double>(passes[0].quads()), q1 = static_cast<double>(passes[1].quads());
    const double share = std::log(target / q0) / std::log(q1 / q0);
    run_at(passes[0].scale * std::pow(passes[1].scale / passes[0].scale, share));
  }
  auto closest_miss = [&] {
    double m = std::numeric_limits<double>::infinity();
    for (const made_pass& p : passes)
      if (clean(p)) m = std::min(m, p.miss(target));
    return m;
  };
  // (least stays unknown when the first pass came out unclean.)
  while (scale > 0 && last == 0 && passes.size() < count_max_passes && closest_miss() > count_tolerance &&
         (least <= (1 + count_tolerance) * target || std::isinf(least))) {
    const double next = next_count_scale(passes, target);
    if (!(next > 0)) break;
    run_at(next);
  }
  std::cout << "-- field solves: " << solves << std::endl;
  const made_pass* best = nullptr;
  for (const made_pass& p : passes)
    if (clean(p) && (!best || p.miss(target) < best->miss(target))) best = &p;
  if (!best) {
    // The last pass's failure is the run's: its kept line is an error then.
    if (last == topology_status)
      std::cerr << "# [ ERROR ] the scale cannot keep the topology: " << topology_failure.kept.str() << std::flush;
    if (last == pipeline_code::no_quad) tolv::mesh::check_quad_mesh_output(idmat(), set.out_quad.value_or("out_quad"));
    return last != 0 ? last : deliver(set, passes.back(), start);
  }
  if (keep_topology && refused_for_cover(passes, target)) return cover_status;
  if (cut_by_count && refused_for_loops(passes, target)) return topology_status;
  if (best != &passes.back())
    std::cout << "-- quads=" << target << ": the pass at scale " << best->scale << " came closest (" << best->quads()
              << " quads) and is delivered" << std::endl;
  if (best->miss(target) > count_tolerance) {
    std::cerr << "-- [ WARNING ] quads=" << target << ": " << best->quads()
              << " quads made, more than 15 % off the count asked for: ";
    for (const made_pass& p : passes)
      if (clean(p)) least = std::min(least, static_cast<double>(p.quads()));
    if (static_cast<double>(best->quads()) > target && (least > (1 + count_tolerance) * target || lost_topology_at > 0))
      std::cerr << "the refinement the surface needs (round its loops and thin parts) and the repairs along its "
                   "feature lines leave about "
                << std::lround(least) << " quads at the least";
    else
      std::cerr << "the count jumps past it between two scales, where the repairs and the rounds that keep the "
                   "surface covered add or drop whole rows";
    if (lost_topology_at > 0) {
      std::string reason = topology_failure.kept.str();
      while (!reason.empty() && (reason.back() == '\n' || reason.back() == '.')) reason.pop_back();
      std::cerr << " (at scale " << lost_topology_at << " the topology is lost: " << reason << ")";
    }
    std::cerr << "." << std::endl;
  }
  return deliver(set, *best, start);
}

}  // namespace passes
}  // namespace morse
}  // namespace tolv
