// The passes of the pipeline: what one pass of the stages makes, shared by
// the stages and their retry policy (post/pipeline.cpp) and the passes of a
// quad count (post/pipeline_count.cpp).
#pragma once

#include <functional>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "extract/exact_extraction.hpp"
#include "frame/line_sizing.hpp"
#include "frame/quad_size.hpp"
#include "post/pipeline.hpp"
#include "post/pipeline_settings.hpp"
#include "post/run_summary.hpp"
#include "post/surface_projection.hpp"
#include "post/topology_guard.hpp"
#include "psi/phase_timer.hpp"

namespace tolv {
namespace morse {
namespace passes {

// What one pass of the stages made, kept until the run decides which pass
// it delivers: a run that asked for a quad count (quads=) may make up to five.
//
// Keeping the surface covered: a clean result that leaves a part of the
// input farther than cover_limit mean quad edges from its quads (a thin part,
// such as a leg, whose quads collapsed) is remeshed with the frames there
// halved once more, at most cover_max_rounds times, and the quads are then
// pulled onto the places still over the limit (pull_onto_input); a part
// still farther than cover_refuse quad edges ends the run (cover_status),
// with one line naming the place and the scale that would keep it. Quads
// that stray farther than cover_limit quad edges from the surface (spanning
// a hole, cutting across a groove) get the same rounds and pulls, and the
// same refusal past cover_refuse.
constexpr double cover_limit = 1.0;
constexpr double cover_refuse = 2.0;
constexpr int cover_max_rounds = 3;
// A round whose halvings would grow the frames' quad count more than
// cover_round_growth times over the last remeshing's is spared when the
// steps that bring the quads onto the input, tried on a copy, leave no point
// farther than cover_refuse quad edges off; tried only for a miss within
// cover_costly_reach quad edges, farther than cover_mend_reach (the helmet
// with vertex noise at 2 mean edges: 2.15 quad edges to 0.885, a round of
// 2.6 times the quads spared), not as far as the horsers at 3 (6.6 quad
// edges: pulled within 1, its mean scaled Jacobian fell from 0.946 to 0.905).
constexpr double cover_round_growth = 2.0;
constexpr double cover_costly_reach = 3.0;
constexpr int cover_status = 151;

// On a field far from smooth (frame/singularity.hpp: noise, or the field of
// another face order) the singular region spans most of the surface and each
// remeshing costs several clean runs, while a second coverage round gains
// nothing there (pipe with vertex noise: its result lost the topology and
// the first round's stood): one round at most. The rounds allowed for a
// field `rough` (far from smooth) or not.
constexpr int rough_cover_max_rounds = 1;
int cover_rounds_allowed(bool rough);
// On a field far from smooth the feature repair splits the lines along
// their noise and the valence cleanups after it meet crowds of defects,
// where a search rarely finds a cancelling after many tries (noisy part at 2
// mean edges: 412 -> 170 irregular vertices in 60 000 tries; with this bound
// 412 -> 175 in half the cleanup's time). The changes those cleanups try for
// one vertex on a field `rough` (far from smooth) or not.
constexpr std::size_t rough_cleanup_tries = 200;
std::size_t cleanup_tries_allowed(bool rough);
// Whether the frames ff0 loaded on mesh0 are far from smooth (chi, loops:
// mesh0's Euler characteristic and boundary loops); `beyond`, when given:
// their weighted singular vertices beyond those the surface needs.
bool field_far_from_smooth(const tri_mesh& mesh0, const dmat& ff0, int chi, int loops, double* beyond = nullptr);
// Whether `rounds` coverage rounds spent the `allowed` ones of a rough field
// (rounds short of cover_max_rounds): then with one line.
bool rough_cover_rounds_spent(int rounds, int allowed);

// The steps below on the input mesh0 take the tree over its triangles as
// `input` when the caller holds one (a pass builds it once for them all);
// without it each builds its own.

// The rounds over, a result whose quads still miss the input by more than
// cover_limit quad edges (a thin tip cut short, a quad across a fillet: the
// remeshings of the rounds each miss somewhere else) is pulled onto the far
// places (those farther than cover_pull_to quad edges, a margin below the
// limit): the nearest free corner of the quad there goes onto the input
// point (reach_far_points), at most cover_pull_passes times, each kept, with
// one line, only when the farthest miss drops (strays counted with
// `strays`) and no quad folds. A pass that leaves a place farther off than
// before has its moves near such places undone and the rest tried; a pass
// that moves nothing is tried once with twice the margin. When those passes
// stall or are spent with a place still over the limit, as many again may
// take a corner part of the way where no corner goes onto a point without
// spoiling its quads (a corner dragged to the end of a thin spine: the
// dragon at 1 mean edge, one pass 1.09 -> 0.88 quad edges, a coverage round
// and its field solve spared). `coverage`: that of V, Q when known; after
// the call, theirs.
constexpr int cover_pull_passes = 4;
constexpr double cover_pull_to = 0.9;
void pull_onto_input(const tri_mesh& mesh0, const idmat& fl0, bool strays, dmat& V, idmat& Q, const idmat& QL,
                     std::optional<surface_coverage>& coverage, const surface_projector* input = nullptr);

// Before a round to cover the surface in a run for a quad count: a round's
// halvings add quads the count did not plan (the 25 000-face dragon at
// quads=2000: 1854 -> 2189 -> 2471 quads over two rounds, then three passes
// more to correct the count), so a result that leaves a part farther than
// cover_limit quad edges is first pulled onto the far points
// (pull_onto_input). When that brings every point within cover_refuse (the
// farthest a delivered pass may leave), the pulled V, Q and their coverage
// stand and no round is needed: true. Else all is left as it was, with one
// line.
bool covered_by_pulls(const tri_mesh& mesh0, const idmat& fl0, dmat& V, idmat& Q, const idmat& QL,
                      std::optional<surface_coverage>& coverage, const surface_projector* input = nullptr);

// The pulls over, quads whose far point still lies more than cover_limit
// quad edges off the input (a quad too big for the bend of the surface under
// it: no move of its corners brings its middle onto it) are refined: the
// sheet of quads through each, across its longer sides, is split in two
// (split_quad_sheets, the new vertices landed on the input), which adds no
// irregular vertex; a sheet of more than cover_sheet_share of the quads (at
// least cover_sheet_least) is left, and the sheets split add up to at most
// cover_split_share of the quads. Taken, with one line, only when no quad
// folds, no more feature lines are lost, the farthest quad point from the
// input drops and the farthest input point from the quads stays within
// cover_limit or where it was; then the pulls again. At most
// cover_split_rounds times, only when strays are mended.
constexpr int cover_split_rounds = 3;
constexpr double cover_sheet_share = 0.05;
constexpr std::size_t cover_sheet_least = 64;
constexpr double cover_split_share = 0.1;
void split_far_quads(const tri_mesh& mesh0, const idmat& fl0, bool strays, dmat& V, idmat& Q, idmat& QL,
                     std::optional<surface_coverage>& coverage, const surface_projector* input = nullptr);

// The vertices of the quads moved on the input where their quads are better
// shaped (move_for_quality), with one line: kept when the input stays
// within cover_limit quad edges of the quads and the quads within it of the
// input (with `strays`), or no farther than they were, no quad folds and no
// more feature lines are lost. Moves that take them farther are undone round
// the far places and the rest tried again, at most reshape_rounds times.
constexpr int reshape_rounds = 3;
// Whether the moves of reshape_quads round the folded quads of V, Q alone
// unfold them all (a quad's shape hangs on its four corners): a cheap test
// of whether the steps that bring a result onto the input may mend its folds.
bool folds_unfold_by_moves(const tri_mesh& mesh0, const idmat& fl0, const dmat& V, const idmat& Q, const idmat& QL,
                           const surface_projector* input = nullptr);
void reshape_quads(const tri_mesh& mesh0, const idmat& fl0, bool strays, dmat& V, const idmat& Q, const idmat& QL,
                   std::optional<surface_coverage>& coverage, const surface_projector* input = nullptr);

// The splits over, quads whose far point still lies more than cover_limit
// quad edges off the input (their sheets too long to split: a big quad on a
// dome, quads wrapped round the rim of a thick plate) shrink: the free
// corners of each quad farther than cover_pull_to quad edges move a share of
// the way to its middle or to the input point under its farthest point,
// landed on the input, where that lowers the farthest point of their quads
// (shrink_far_quads), in at most cover_shrink_rounds rounds.
// Taken, with one line, only when no quad folds, the farthest quad point
// from the input drops and the farthest input point from the quads stays
// within cover_limit or where it was. Only when strays are mended.
constexpr int cover_shrink_rounds = 4;
void shrink_stray_quads(const tri_mesh& mesh0, const idmat& fl0, bool strays, dmat& V, idmat& Q, const idmat& QL,
                        std::optional<surface_coverage>& coverage, const surface_projector* input = nullptr);

// Every vertex of the quads that lies more than a thousandth of a quad edge
// off the input goes onto it (the remeshing's own landings leave a few off:
// a move they refused, the closest point on the other sheet of a thin part),
// with one line, and the quads are cut along the diagonal that follows the
// input. `coverage`: that of V, Q when known; reset when they move.
void land_result(const tri_mesh& mesh0, const idmat& fl0, dmat& V, idmat& Q, idmat& QL,
                 std::optional<surface_coverage>& coverage, const surface_projector* input = nullptr);

// The steps that bring a result's quads onto the input, in this order:
// land_result, the chord splits of lost feature lines (keep_lost_lines),
// the pulls (pull_onto_input), the sheet splits (split_far_quads) and the
// shrinks (shrink_stray_quads). When the landing joined a vertex or a line
// was split, on quads with feature lines, post-processing's valence cleanup
// (cancel_defects_on_surface, glides beside lines as line_glide says, the
// coverage bar of cover_limit, `tries` a vertex at most) runs on a copy of the quads between the
// splits and the pulls, which is landed again and kept when it has fewer
// irregular interior vertices, no more folded quads and no more lost lines
// (two lines). `coverage`: that of V, Q when known; after the call, theirs
// when known.
void bring_onto_input(const tri_mesh& mesh0, const idmat& fl0, bool strays, dmat& V, idmat& Q, idmat& QL,
                      std::optional<surface_coverage>& coverage, const surface_projector* input = nullptr,
                      bool line_glide = true, std::size_t tries = cleanup_tries);

// Before a round to cover the surface where strays are mended: a round's
// remeshing costs a whole field solve, while the steps of bring_onto_input
// often mend a miss of a quad edge or a few (the turbine at 3 mean edges:
// three rounds for parts 1.3 to 1.5 quad edges off). They are tried on a
// copy of the result (V, Q, QL, with its `coverage` when known); when they
// leave no input point farther than cover_limit quad edges from the quads,
// no quad farther than that from the input and no quad folded, the copy
// stands and no round is needed: true. Else all is left as it was. One line
// either way (only when V, Q miss by more than cover_limit without folds).
// A miss farther than cover_mend_reach quad edges gets its round without a
// try: pulls that long drag the quads out of shape (horsers at 3 mean edges,
// 6.1 quad edges: mean scaled Jacobian 0.94 -> 0.90), leave gaps the
// coverage's samples miss (the dragon at 1, 2.1 quad edges: 1.15 quad edges
// off by denser samples) or fail (horsers at 1, 12 quad edges).
constexpr double cover_mend_reach = 2.0;
bool covered_without_round(const tri_mesh& mesh0, const idmat& fl0, dmat& V, idmat& Q, idmat& QL,
                           std::optional<surface_coverage>& coverage, const surface_projector* input = nullptr,
                           bool line_glide = true, std::size_t tries = cleanup_tries);

// A part of the surface the quads do not cover, or quads far off it (stray):
// one line naming the place, the distance and a scale that keeps it; an
// error line when the run is refused, else a warning.
void report_uncovered(const tri_mesh& mesh, double scale, int halvings, const surface_coverage& c, bool refused,
                      bool stray);

// The frames a remeshing solved with, on the mesh it refined, before they
// were sized to the curved feature lines (kept only when they are sized):
// the sizing's bound is a length set on that mesh, so a count at another
// scale is estimated from them.
struct solved_frames {
  std::shared_ptr<tri_mesh> mesh;
  idmat fl;
  dmat ff;
};

struct made_pass {
  std::shared_ptr<tri_mesh> mesh0;  // the input as loaded
  idmat fl0;
  dmat ff0;
  dmat V;
  idmat Q, QL;
  extraction_shares shares;
  double scale = 0;
  std::size_t folded = 0;  // quads with scaled Jacobian <= 0
  surface_coverage coverage;
  int gap_halvings = 0;  // the most halvings of the faces at coverage.gap_vertex
  bool keep_topology = true;
  // A part of the input left farther than cover_refuse quad edges from the quads.
  bool uncovered() const { return coverage.gap > cover_refuse * coverage.mean_edge; }
  int stray_halvings = 0;   // the most halvings of the faces at coverage.stray_vertex
  bool mend_strays = true;  // whether the pass mended strays: not in a run for a quad count (only measured)
  // Quads with a point farther than cover_refuse quad edges from the input.
  bool strays() const { return mend_strays && coverage.stray > cover_refuse * coverage.mean_edge; }
  // A pass the coverage check refuses: uncovered, or quads far off.
  bool off_cover() const { return uncovered() || strays(); }
  std::size_t field_quads = 0;     // quads the extraction made, before post-processing
  std::vector<int> halvings;       // of each face's frames, in the remeshing delivered
  solved_frames solved;            // of the remeshing delivered
  int solves = 0;                  // field solves the pass ran
  double count_target = 0;         // set before the pass: the count asked for, the first pass only
  std::vector<int> seed_halvings;  // set before the pass: the halvings it starts from (a correcting pass)
  double seed_reach = 0;           // set before the pass: the balls' radius it starts with (0: the usual)
  double count_bound = 0;          // set before a later pass of a count: the most quads a retry may ask for
  bool hold_empty = false;         // set before the pass: no line for a result with no quad (a finer pass follows)
  bool cut_by_count = false;       // the pass ended at a retry past count_bound
  double reach = 0;                // the balls' radius the pass searched for loops in, in quad edges
  std::size_t quads() const { return static_cast<std::size_t>(Q.cols()); }
  double miss(double target) const { return std::fabs(static_cast<double>(quads()) / target - 1); }
};

// One pass of the stages with the run's settings at the quad size `size`
// (the run's, or a scale a later pass of a quad count runs at); 0 or the
// failure code.
int tessaline_pass(const pipeline_settings& set, const tolv::surf_frame::quad_size& size, made_pass& made);
// Writes a pass's quads and its summary; 0 or the failure code.
int deliver(const pipeline_settings& set, const made_pass& made, std::chrono::steady_clock::time_point start);

// Keeping the topology: ball radius in quad edges before any remeshing (loops
// shorter than about 1.5 quad edges are refined first; each remeshing after a
// result of another topology widens it 1.5 times), the most halvings of a
// face's frames, and the most remeshings.
constexpr double topology_reach = 0.75;
constexpr int topology_max_halvings = 4;
constexpr int topology_max_retries = 3;
// A retry after the first whose refinement would grow the frames' quad count
// (their metric area) more than this many times over the last remeshing's
// ends the retries: the loops it finds are no longer converging on the
// defect, and the remeshing would cost that many times more for a result no
// nearer (noisy gear teeth: 10 and 12 times the quads, then folded quads or
// more non-manifold edges than before). A bound on the cost, not a proof of
// failure: a small noisy torus keeps its topology after a retry of 8.7 times
// and is now refused; later retries on the clean shared inputs grow at most
// 2.2 times. A first retry may grow more, adding the loops that the first
// plan's narrower balls missed (a tube at 2 mean edges: 10 times).
constexpr double topology_retry_growth = 8.0;

// A count missed by more than this share gets another pass.
constexpr double count_tolerance = 0.15;

// In a later pass of a quad count, a retry to keep the topology whose frames
// (the halvings `before` it made last_quads; with `halvings`; both sized to
// the curved lines at `line_sizing`, and to webs of short lines with
// `line_webs`) ask for more quads than `bound` is not worth its solves: true
// then, after one line, the reason kept for the run's last line (turbine
// at quads=2000: a coarser pass's retry went from 2189 to 9578 quads, then
// 15868, four solves and two minutes more, to a refusal).
bool retry_past_count(const tri_mesh& mesh, const idmat& fl, const dmat& ff, double line_sizing, bool line_webs,
                      const std::vector<int>& before, const std::vector<int>& halvings, double last_quads,
                      double bound);

// The passes after a first pass that missed the count `target` (quads=):
// corrected once, more only where the count stays out of reach; delivers the
// clean pass closest to the count. 0 or the failure code.
int count_passes(const pipeline_settings& set, double target, std::vector<made_pass>& passes, int& solves,
                 std::chrono::steady_clock::time_point start);

// A first pass for the count `target` (quads=) that left no quad at all, its
// scale too coarse for the surface: passes at finer scales, each with about
// twice the quads, until one leaves quads (at most empty_count_retries). That
// pass takes the first's place in `first`; 0, or the last pass's failure code
// (no quad left: its line then said so).
constexpr int empty_count_retries = 4;
int finer_until_quads(const pipeline_settings& set, double target, made_pass& first, int& solves);

// Where the line that a scale cannot keep the topology goes: the error
// stream, as the run's failure; in a later pass of a quad count, whose
// failure leaves an earlier pass to deliver, it is kept (the reason only) for
// the warning that says what is delivered.
struct topology_failure_lines {
  bool later_pass = false;
  std::ostringstream kept;
};
extern topology_failure_lines topology_failure;

// The first pass's scale for a count: the loaded one, or where the solve
// will smooth away many singular vertices of a field without feature lines
// one that aims above the count by the quads they cost, unless the loops'
// halvings at it make the estimate miss; then the scale of the closest
// estimate among 2^(k/4) times it; `singular_beyond`: the field's weighted
// singular vertices beyond those the surface needs; `aimed_above`: the quads
// it aims above the count (0: none). The frames are sized as the remeshing
// sizes them (webs of short lines too with `line_webs`). False, after the
// one refusal line, when even the closest estimate is more than
// count_tolerance above the count (not where webs are sized: their estimate
// on the loaded mesh runs low, and the first pass goes where it is least).
bool choose_count_scale(const tri_mesh& mesh, const idmat& fl, const dmat& ff, double loaded, double target,
                        bool keep_topology, double line_sizing, bool line_webs, double singular_beyond, double& scale,
                        double& aimed_above);

// The quads the feature repair adds along curved feature lines, estimated
// before any solve. The repair splits in three each quad edge along a line
// whose chord strays from the line by more than feature_chord_tolerance of
// the bounding-box diagonal, three quads more on each side (measured on the
// CAD parts: 5 to 6 a split edge, as neighbouring splits share quads). The
// lines are cut into chords of the quad edge length (frames times `ratio`;
// closed lines into three at least) and the straying ones counted: on
// couplingdown at quads=500 the estimate is 138 straying chords (760 quads)
// where a first pass split 110 edges (596 quads more, more than the count).
class repair_split_estimate {
 public:
  static constexpr double quads_per_split = 5.5;
  repair_split_estimate(const tri_mesh& mesh, const idmat& fl, const dmat& ff);
  // The straying chords at `ratio`, weighed between whole chord counts.
  double straying(double ratio) const;
  double quads(double ratio) const { return quads_per_split * straying(ratio); }
  struct line_point {
    double p[3];
    double arc;        // length along the line from its start
    double frame = 0;  // the mean frame length of the faces at the point
  };

 private:
  std::vector<std::vector<line_point>> lines_;
  std::vector<char> closed_;
  double tolerance_ = 0;
};

// The quad edge length on each face: the mean length of its two frame vectors.
std::vector<double> face_quad_edges(const dmat& ff);
// The frames with each face's halvings applied.
dmat shortened_frames(const dmat& ff, const std::vector<int>& halvings);

// Where the passes remesh again (post/pipeline_plans.cpp).

// Writes "vertex v (x, y, z)".
void print_point(std::ostream& out, const dmat& verts, std::size_t v);
// One warning line for the feature lines the delivered quads do not keep
// (of `lines`), naming each and the input vertex where it lies farthest from
// the quads' lines; nothing when none is lost.
void warn_lost_lines(std::ostream& out, const dmat& verts, const std::vector<lost_line>& lost, std::size_t lines);

// Feature lines of the result (V, Q, QL) that the quads do not keep, where a
// quad edge's chord cuts across a curved line: those edges are split in
// three (split_straying_chords), with one line. Taken only when fewer lines
// are lost after it; true then.
bool keep_lost_lines(const tri_mesh& mesh, const idmat& fl, dmat& V, idmat& Q, idmat& QL,
                     const surface_projector* input = nullptr);
// Whether splitting the straying chords as keep_lost_lines does would keep
// all `lost` lines the quads (V, Q, QL) lose (tried on copies, nothing told).
bool lost_lines_kept_by_splits(const tri_mesh& mesh, const idmat& fl, const dmat& V, const idmat& Q, const idmat& QL,
                               std::size_t lost, const surface_projector* input = nullptr);

// Plans the halvings of the frames that resolve the loops of the input the
// quads cannot follow, prints one line per local refinement, and on reaching
// the bound prints the one failure line. Returns false then.
bool plan_topology(const tri_mesh& mesh, const idmat& fl, const dmat& ff, double scale, double reach,
                   const std::vector<std::size_t>& forced, std::vector<int>& halvings);

// A piece of the input smaller than one quad, beside larger ones, cannot be
// kept and is not dropped unasked: the one failure line names the smallest.
// False then. (An input all too small ends as for one piece.)
bool pieces_hold_quads(const tri_mesh& mesh, const surface_pieces& pieces);

// Leaves the pieces smaller than one quad out of the input (their faces,
// frames and feature edges; the vertices left keep their order) with one
// warning line.
void drop_small_pieces(std::shared_ptr<tri_mesh>& mesh, idmat& fl, dmat& ff, const surface_pieces& pieces);

// The failure line when a remeshing lost separate pieces of the input (no
// quad vertex lies nearest to them, `missed`).
void report_lost_pieces(const tri_mesh& mesh, const surface_pieces& pieces, const std::vector<char>& missed,
                        int quad_chi, int quad_loops, int chi, int loops);

// The failure line when remeshing with more refinement did not keep the
// topology: the shortest loop of the input against the quads there, found
// in balls twice as wide as the refinement's, names the place.
void report_lost_topology(const tri_mesh& mesh, const idmat& fl, const dmat& ff, const std::vector<int>& halvings,
                          double scale, int quad_chi, int quad_loops, int chi, int loops);

// The input vertex nearest to a point (a place where a result went wrong).
std::size_t nearest_vertex(const dmat& verts, const double* p);

// Mending folded quads: after a pass of sound topology, the frames around each
// quad with a scaled Jacobian at or below SJ_ZERO are halved once more and the
// surface is remeshed, at most this many times; a face's halvings stay within
// topology_max_halvings.
constexpr int fold_max_rounds = 3;
constexpr double lost_line_growth = 1.5;

// A place to refine around: the input vertex nearest to a folded quad's
// centre, with the least scaled Jacobian of the folded quads there; a place
// where a remeshing was not manifold; or a vertex of a feature line the quads
// did not keep.
enum class place_kind { folded, not_manifold, lost_line };
struct fold_place {
  std::size_t vertex = 0;
  double sj = 0;
  place_kind kind = place_kind::folded;
  std::size_t line = 0;  // lost_line: the line's number
};

// Orders places by vertex, a folded quad's (the least scaled Jacobian first)
// before others at the same vertex.
bool place_before(const fold_place& a, const fold_place& b);

// The places of the quads with a scaled Jacobian at or below SJ_ZERO, by
// vertex id, one per vertex; folded: how many such quads.
std::vector<fold_place> fold_places(const dmat& input_verts, const dmat& V, const idmat& Q, std::size_t& folded);

// How many quads have a scaled Jacobian at or below SJ_ZERO.
std::size_t folded_quads(const dmat& V, const idmat& Q);
// A quad with a scaled Jacobian at or below 0 (folded, or with a flat or a
// zero corner) that the repairs could not mend makes the run a failure:
// true after one line on the error stream naming the first and how many.
bool folded_quads_left(const dmat& V, const idmat& Q);

// Halves the frames around the folded quads' places once more, with one line
// per local refinement after the round's opening line (`opening` prints it,
// only when the round goes ahead). False when no face could be halved (all at
// the bound) or the quads are too coarse to mend locally.
bool plan_fold_mending(const tri_mesh& mesh, const idmat& fl, const dmat& ff, const std::vector<fold_place>& places,
                       std::vector<int>& halvings, const std::function<void()>& opening);

// The frames' steps before the field is solved (post/pipeline_frames.cpp):
// turned to meet the boundary over `boundary_align` quad edges; lengths
// scaled by the share `conformal_scale` of a curl-free fit (by default 0.5
// without feature lines unless `keep_given`); turned towards seamless
// gradients by the share `integrable_frames` (by default 1 without feature
// lines on 500 or more quads and 40 for each singular vertex).
void align_to_boundary(const pipeline_settings& set, const tri_mesh& mesh, dmat& ff, idmat& fl);
// The frames of the refined mesh shortened where curved feature lines need
// shorter quad edges, so that the quads' chords stay within `line_sizing`
// times the feature repair's chord tolerance of them (more for quads whose
// requested `edge` is long: a share of it), and across strips narrower than
// a quad between two lines (0: frames kept).
void size_to_curved_lines(const pipeline_settings& set, const tri_mesh& mesh, const idmat& fl, double edge, dmat& ff);
// The frames as size_to_curved_lines leaves them at `line_sizing` (0: as
// they are), without a word, for estimating the quad count of a pass: the
// bound along the loops is a length, so where it holds the count does not
// fall as the scale grows. On the loaded mesh (`refined` false) as they
// would be on the refined one (size_frames_to_lines_over_faces); on a mesh a
// remeshing refined, as there. The loops' bounds and the strips' widths are
// measured once for the mesh (a sweep over it each) and applied to the
// frames of every scale the count probes, at the chord error of short quad
// edges: following the edge, the bundled joint at quads=500 was corrected
// from 595 quads to 673 at scale 0.57, where the error it loosens gives
// more quads than at 0.48 (566), and took a third pass. With `follow_edge`
// (the faces a remeshing refines) frames whose mean length loosens the
// error are sized by bounds measured for it, as the remeshing sizes them.
// With `webs` (the count's passes, where `line_webs` is on) webs of short
// lines are sized too, as size_to_curved_lines sizes them; without, the
// frames that steer the rounds of every run stay as they were. The mesh and
// fl must outlive it.
class count_sizing {
 public:
  count_sizing(double line_sizing, const tri_mesh& mesh, const idmat& fl, bool refined = false,
               bool follow_edge = false, bool webs = false);
  dmat operator()(dmat ff) const;
  // Whether webs of short lines shorten any of the frames ff.
  bool sizes_webs(dmat ff) const;

 private:
  dmat sized_to_loops_and_strips(dmat ff) const;

  bool refined_ = false, follow_edge_ = false, webs_ = false;
  double line_sizing_ = 0, error_ = 0;  // error_: the chord error of bounds_
  const tri_mesh* mesh_;
  const idmat* fl_;
  std::optional<tolv::surf_frame::line_bounds> bounds_;  // none: frames kept
  std::optional<tolv::surf_frame::strip_widths> strips_;
};
// The frames that measure which faces of the loaded mesh are too long for
// their quads: the given ones, or, where the field has no singular vertex
// (its sized lengths are then fitted curl-free, see size_to_curved_lines),
// those frames sized as on the refined mesh.
dmat long_face_frames(double line_sizing, const tri_mesh& mesh, const idmat& fl, const dmat& given_ff);
// Whether long_face_frames sizes the frames (a field without singular
// vertex, with feature lines and `line_sizing`).
bool sized_long_faces(double line_sizing, const tri_mesh& mesh, const idmat& fl, const dmat& given_ff);
// Refines the faces longer than `coarse_refine` quad edges in those frames
// (only those `among` flags, when given) into fine, fine_fl and fine_ff
// (empty when none is), with each fine face's input face in `parents` when
// given; 0, or the failure code.
int refine_long_faces(const pipeline_settings& set, const tri_mesh& mesh, const idmat& fl, const dmat& given_ff,
                      const dmat& ff, std::shared_ptr<tri_mesh>& fine, idmat& fine_fl, dmat& fine_ff,
                      const std::vector<char>* among = nullptr, std::vector<std::size_t>* parents = nullptr);
// The frames the memory estimate plans with at `line_sizing`: sized on the
// loaded mesh, each face by the mean over points of it (no strips, which
// that mesh cannot measure), at the chord error size_to_curved_lines takes
// for quads of the requested `edge` (not the mean of `ff`, which a pass's
// halvings shorten: joint at 2 mean edges was planned at the short-edge
// error, 1.9 times its peak). With `webs`, webs of short lines are sized
// as size_to_curved_lines sizes them (helmet at 2 and 3 mean edges was
// planned at 0.48 and 0.38 of its peak without them).
dmat sized_memory_frames(double line_sizing, const tri_mesh& mesh, const idmat& fl, double edge, dmat ff, bool webs);
// The frames the memory estimate plans a remeshing with: ff (the pass's
// halvings of given_ff) with the share of each halving that the fit of the
// lengths towards a curl-free field takes back (scale_frame_lengths; none
// with feature lines). Planned at the whole halving, the coverage rounds of
// the 25 000-face dragon at 2 mean edges grew from 2 153 to 6 334 quads of
// metric area where the remeshings grew from 2 074 to 3 020 quads, and their
// estimate to 1.97 times the peak. `aimed_above`: the quads a count's first
// pass aims above the count, left out of the choice to fit the lengths as
// the remeshing leaves them.
dmat planned_halved_frames(const pipeline_settings& set, const tri_mesh& mesh, const idmat& fl, const dmat& given_ff,
                           dmat ff, double aimed_above = 0);
// Whether a surface of `faces` triangles holding `quads` quads of the frames'
// size keeps the given frame lengths (see scale_frame_lengths).
bool keeps_given_lengths(double faces, double quads);
// The share of the curl-free fit scale_frame_lengths gives the lengths.
double length_fit_share(const pipeline_settings& set, bool lines, bool keep_given);
void scale_frame_lengths(const pipeline_settings& set, const tri_mesh& mesh, bool keep_given, dmat& ff, idmat& fl);
void fit_integrable_frames(const pipeline_settings& set, const tri_mesh& mesh, bool keep_given, double quads_held,
                           dmat& ff, idmat& fl);

// 1. Refinement near feature lines and the boundary of `base` (the loaded
// mesh, or its long faces refined), into mesh, ff and fl, written out when
// is_output_sub asks; without the refinement, the base as it is (`base_ptr`).
int refine_near_features(const pipeline_settings& set, double scale, const std::shared_ptr<tri_mesh>& base_ptr,
                         const idmat& base_fl, const dmat& base_ff, bool refine, phase_timer& timer,
                         std::shared_ptr<tri_mesh>& mesh, dmat& ff, idmat& fl);
// 2 to 5. The periodic field, in the solving mode that `method` names; the
// parameterisation; the pre-refinement (every face its own corners and
// chart); the extraction, into the quads QV, QF and their feature edges QFL.
// The frames ff are let go once the pre-refinement holds its own, before the
// extraction. A singular region that region_fits refuses before it is
// refined ends the remeshing with pipeline_code::memory.
int extract_from_field(const pipeline_settings& set, tri_mesh& mesh, const idmat& fl, dmat ff, phase_timer& timer,
                       extraction_shares& shares, dmat& QV, idmat& QF, idmat& QFL,
                       const std::function<bool(double, double)>& region_fits = {});

}  // namespace passes
}  // namespace morse
}  // namespace tolv
