// Frames made ready for the periodic field, before it is solved: turned to
// meet the boundary, their lengths scaled towards a curl-free field, and
// turned towards the gradients of a seamless map. Each step says what it did
// in one line, or warns and keeps the frames.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "frame/boundary_align.hpp"
#include "frame/conformal_scale.hpp"
#include "frame/integrable_frames.hpp"
#include "frame/line_sizing.hpp"
#include "frame/quad_size.hpp"
#include "frame/singularity.hpp"
#include "geometry/mesh_measure.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/vec3.hpp"
#include "post/feature_repair.hpp"
#include "post/pipeline_passes.hpp"
#include "refine/refine_memory.hpp"
#include "refine/refine_types.hpp"
#include "refine/subdivide_region.hpp"

namespace tolv {
namespace morse {
namespace passes {

// 1b. Frames turned to meet the boundary: a field that crosses it at an
// angle leaves irregular vertices and flat corners all along it (the
// parameterisation cannot follow both). The turn fades over
// `boundary_align` quad edges (0: frames as given); a field that meets the
// boundary already, or a surface without one, is left as it is. A turn
// that fades slowly is nearly harmonic, and the frame scaling below then
// takes up the curl it adds (lilium at 1 mean edge: 41 irregular vertices
// at a reach of 8 quad edges, 20 at 32, mean scaled Jacobian 0.987 -> 0.994).
void align_to_boundary(const pipeline_settings& set, const tri_mesh& mesh, dmat& ff, idmat& fl)
{
  const double reach = set.boundary_align;
  double length = 0;
  for (long i = 0; i + 2 < ff.size(); i += 3) length += tolv::mesh::vec3::norm(&ff(i));
  length /= std::max<double>(1.0, static_cast<double>(ff.size() / 3));
  tolv::surf_frame::boundary_align_result aligned;
  if (reach > 0 && length > 0) {
    if (tolv::surf_frame::boundary_align(mesh, ff, reach * length, &fl, &aligned) != 0)
      std::cout << "-- [ WARNING ] the frames could not be turned to the boundary; the given ones are kept"
                << std::endl;
    else if (aligned.loops_turned > 0)
      std::cout << "-- frames turned to meet the boundary: " << aligned.loops_turned << " of " << aligned.loops
                << " loops, by up to " << aligned.largest_turn * 180 / tolv::pi << " degrees" << std::endl;
  }
}

namespace {

// The sizing's bound grows by this much per unit of distance, and cuts no
// frame below this share of its length.
constexpr double line_size_growth = 0.5;
constexpr double line_least_share = 0.0625;
// A web of short feature lines closer than a quad to each other (helmet's
// 61 lines, most under a quad edge long, within about 4 x 6 quads at 1 mean
// edge) folds the quads of its first remeshing, and each round of mending
// halved the frames round a fold and solved the field again (2 / 4 / 4
// solves at 1 / 2 / 3 mean edges). Sized to its gaps before the field is
// solved, each of helmet's runs takes one solve, with fewer irregular
// vertices in all (714 -> 673) and a higher mean scaled Jacobian. The
// bound grows slowly away from the web, so that the narrower quads reach
// well past it: grown by 0.5 a unit with a floor of 1/16 (as the lines'
// sizing), helmet at 1 mean edge fell to a mean scaled Jacobian of 0.877
// with 267 irregular vertices; by 0.25 a unit to 0.899. A floor of 1/8
// gave 266 / 266 / 288 irregular vertices, one of 1/2 two solves again at
// 2 and 3 mean edges. Networks without a free end (a gear's teeth)
// or with long branches gained irregular vertices from it (pinion 299 ->
// 602, couplingdown 529 -> 637 over the three scales).
constexpr double web_apart = 2;
constexpr double web_growth = 0.125;
constexpr double web_least_share = 0.25;
// Quads whose edge is more than line_chord_knee times the fixed chord error
// may stray further from the loops, up to line_chord_cap of the feature
// repair's chord tolerance.
constexpr double line_chord_knee = 230;
constexpr double line_chord_cap = 0.6;

// The chord error the sizing allows for quads of edge `edge`: `line_sizing`
// times the feature repair's chord tolerance, and past the knee that error
// times the square of the edge's share of the knee (up to line_chord_cap of
// the tolerance). A chord's length grows as the square root of its error:
// a fixed error holds a fixed count of quads round each loop whatever the
// scale, an error growing as the square of the edge lets the chords grow
// as the edge does. Joint at 2 and 3 mean edges gives 630 and 487 quads
// (834 and 659), 72 and 86 irregular vertices (108 and 84); pipe at 2 416
// quads (448), still without irregular vertices; every other shared part
// at 1 to 3 mean edges lies below the knee (dragknob at 3 just below, at
// 228). Nearer the fixed error the extraction gained irregular vertices:
// an error of a share of the edge (0.5 %, so from 200 fixed errors on)
// took dragknob at 3 mean edges from 16 to 18, 0.55 % to 41, a percent
// pinion at 3 from 146 to 178 and joint at 1 from 111 to 145. A cap of 0.5
// gave joint at 3 525 quads and 76 irregular vertices, but joint at 2 a
// peak the memory estimate no longer follows (215 MiB for 101).
double line_chord_error(double line_sizing, const tri_mesh& mesh, double edge)
{
  const double diagonal = tolv::mesh::bounding_box_diagonal(*mesh.verts);
  const double fixed = line_sizing * feature_chord_tolerance * diagonal, share = edge / (line_chord_knee * fixed);
  const double tolerance = feature_chord_tolerance * diagonal;
  return std::max(fixed, std::min(fixed * share * share, line_chord_cap * tolerance));
}

}  // namespace

// 1b. Frames sized to the feature lines, in every remeshing, on the refined
// mesh (on the coarse input a long face touching a small hole took the
// hole's size over its whole length: joint at 1 mean edge, 446 of 446 faces
// cut to 0.13 and a fold that no round mended). A quad edge along a line is
// a chord of it, and a chord that strays from the line is split in three by
// the feature repair, which leaves a valence 3-5 pair beside each split
// side; sized first, the quads follow the line on the grid. The bound grows
// by half a unit per unit of distance; no frame is cut below a sixteenth
// (pipe at 3 mean edges needs that much). Then a strip narrower than a quad
// between two lines gets one row of narrower quads across it instead of a
// field that folds it away (spool at 3 mean edges: 244 -> 67 irregular
// vertices, rotor 129 -> 67).
void size_to_curved_lines(const pipeline_settings& set, const tri_mesh& mesh, const idmat& fl, double edge, dmat& ff)
{
  if (!(set.line_sizing > 0) || fl.size() == 0 || mesh.verts_num == 0) return;
  // The quads the frames hold (their metric area) before and after each
  // step, so that a run says which step sets its count.
  auto quads_held = [&mesh, &ff] { return tolv::surf_frame::metric_area(*mesh.verts, *mesh.faces, ff); };
  const double given = quads_held();
  const tolv::surf_frame::line_sizing_result sized = tolv::surf_frame::size_frames_to_lines(
      mesh, fl, line_chord_error(set.line_sizing, mesh, edge), line_size_growth, line_least_share, ff);
  if (sized.faces > 0)
    std::cout << "-- frames shortened along curved feature lines: " << sized.faces << " of " << mesh.faces_num
              << " faces, down to " << sized.least_factor << " of their length" << std::endl;
  const double after_loops = quads_held();
  const tolv::surf_frame::line_sizing_result strips =
      tolv::surf_frame::fit_frames_to_strips(mesh, fl, line_least_share, ff);
  const double after_strips = quads_held();
  if (strips.faces > 0)
    std::cout << "-- frames fitted across strips narrower than a quad between two feature lines: " << strips.faces
              << " faces, down to " << strips.least_factor << " of their length across" << std::endl;
  tolv::surf_frame::line_sizing_result webs;
  if (set.line_webs)
    webs = tolv::surf_frame::fit_frames_to_line_webs(mesh, fl, web_apart, web_growth, web_least_share, ff);
  if (webs.faces > 0)
    std::cout << "-- frames shortened across webs of feature lines closer than a quad: " << webs.faces << " of "
              << mesh.faces_num << " faces, down to " << webs.least_factor << " of their length" << std::endl;
  if (sized.faces > 0 || strips.faces > 0 || webs.faces > 0)
    std::cout << "-- quads the frames hold (metric area): " << given << " as given, " << after_loops
              << " sized along the loops, " << after_strips << " across strips, " << quads_held() << " across webs"
              << std::endl;
  // A field without singular vertices has a grid without irregular vertices
  // only where its lengths are curl-free; sized lengths are not, and the grid
  // follows them with dislocations. There the sized lengths get their
  // curl-free fit, which keeps the quad count (pipe at 1 / 2 / 3 mean edges:
  // 31 / 50 / 48 -> 0 / 31 / 30 irregular vertices; unsized 0 / 89 / 80).
  tolv::surf_frame::conformal_scale_result fitted;
  if ((sized.faces > 0 || strips.faces > 0) && tolv::surf_frame::weighted_singular_vertices(mesh, ff) == 0 &&
      tolv::surf_frame::conformal_scale(mesh, ff, 1.0, &fl, &fitted, 1.0, 0.0) == 0)
    std::cout << "-- sized frame lengths fitted curl-free (the field has no singular vertex): by e^" << fitted.phi_min
              << " to e^" << fitted.phi_max << std::endl;
}

// A field without singular vertices has its sized lengths fitted curl-free,
// and a grid without irregular vertices follows them, but only on a mesh
// whose faces are no longer than those sized quads: on faces longer than a
// few of them the parameterisation is not seamless, and the singular region
// left there meshes with dislocations (pipe at 2 and 3 mean edges, each
// loop's quads a tenth of the frame: singular region 0.21 / 0.31 -> 0,
// irregular vertices 31 / 30 -> 0). With singular vertices the given frames
// measure: refined to the sized quads, rotor, spool, dragknob and handle at
// 1 to 3 mean edges gained irregular vertices as often as they lost them;
// over the 39 runs of the 13 shared parts at 1 to 3 mean edges, 21 gained
// and 6 lost (3191 -> 3703 irregular vertices, mean scaled Jacobian 0.940
// -> 0.920).
bool sized_long_faces(double line_sizing, const tri_mesh& mesh, const idmat& fl, const dmat& given_ff)
{
  return line_sizing > 0 && fl.size() != 0 && mesh.faces_num != 0 &&
         tolv::surf_frame::weighted_singular_vertices(mesh, given_ff) == 0;
}

dmat long_face_frames(double line_sizing, const tri_mesh& mesh, const idmat& fl, const dmat& given_ff)
{
  if (!sized_long_faces(line_sizing, mesh, fl, given_ff)) return given_ff;
  return count_sizing(line_sizing, mesh, fl, false, true)(given_ff);
}

dmat sized_memory_frames(double line_sizing, const tri_mesh& mesh, const idmat& fl, double edge, dmat ff, bool webs)
{
  if (!(line_sizing > 0) || fl.size() == 0 || mesh.verts_num == 0) return ff;
  const double error = line_chord_error(line_sizing, mesh, edge);
  tolv::surf_frame::size_frames_to_lines_over_faces(mesh, fl, error, line_size_growth, line_least_share, ff, false);
  if (webs) tolv::surf_frame::fit_frames_to_line_webs(mesh, fl, web_apart, web_growth, web_least_share, ff);
  return ff;
}

count_sizing::count_sizing(double line_sizing, const tri_mesh& mesh, const idmat& fl, bool refined, bool follow_edge,
                           bool webs)
    : refined_(refined), follow_edge_(follow_edge), webs_(webs), line_sizing_(line_sizing), mesh_(&mesh), fl_(&fl)
{
  if (!(line_sizing > 0) || fl.size() == 0 || mesh.verts_num == 0) return;
  error_ = line_chord_error(line_sizing, mesh, 0);
  bounds_.emplace(mesh, fl, error_, line_size_growth);
  strips_.emplace(mesh, fl);
}

dmat count_sizing::operator()(dmat ff) const
{
  ff = sized_to_loops_and_strips(std::move(ff));
  if (bounds_ && webs_)
    tolv::surf_frame::fit_frames_to_line_webs(*mesh_, *fl_, web_apart, web_growth, web_least_share, ff);
  return ff;
}

bool count_sizing::sizes_webs(dmat ff) const
{
  if (!bounds_ || !webs_) return false;
  ff = sized_to_loops_and_strips(std::move(ff));
  return tolv::surf_frame::fit_frames_to_line_webs(*mesh_, *fl_, web_apart, web_growth, web_least_share, ff).faces > 0;
}

dmat count_sizing::sized_to_loops_and_strips(dmat ff) const
{
  if (!bounds_) return ff;
  // Frames whose edge loosens the error are sized by bounds of their own.
  const double error =
      follow_edge_ ? line_chord_error(line_sizing_, *mesh_, tolv::surf_frame::mean_frame_length(ff)) : error_;
  std::optional<tolv::surf_frame::line_bounds> loosened;
  if (error != error_) loosened.emplace(*mesh_, *fl_, error, line_size_growth);
  const tolv::surf_frame::line_bounds& bounds = loosened ? *loosened : *bounds_;
  if (refined_)
    bounds.size(line_least_share, ff);
  else
    bounds.size_over_faces(line_least_share, ff);
  strips_->fit(line_least_share, ff);
  return ff;
}

// 2a. Frame lengths scaled per face by the share conformal_scale of the fit
// that makes them curl-free (0: the given lengths): where unit frames have
// curl, the field follows their lengths by adding dislocations of its grid,
// valence 3-5 pairs away from any singularity. The default is 0.5 without
// feature lines and 0 with them: on CAD parts the feature repair works from
// the given sizes, and scaled ones lowered the mean scaled Jacobian there. A
// surface that holds under 200 quads of the frames' size keeps them as
// given (`keep_given`), as the valence cleanup leaves such meshes alone: a
// few quads resized move a large part of the surface (a torus of 49 quads
// lost 0.03 of its mean scaled Jacobian, one of about 30 no longer came out
// manifold). So does a mesh over 200 times as fine as its quads: the fit's
// detail round the field's singularities lies far below the quads there,
// and the 400 000-face dragon at 830 quads came out non-manifold three
// times (4.5 times the time) where the given lengths gave it at once. The
// default share rises above 0.5, up to the whole fit, where the fit varies
// slowly against the quads: by at most 0.2 in log scale over a quad edge
// (on 90 % of the area). Such fields keep their quad quality (bumpy at 1
// mean edge: 28 -> 14 irregular vertices, eight 72 -> 58, mean scaled
// Jacobian up on both), while half the fit is what coarse quads bear. A
// share the user gives is used as given; the rules above only set the
// default.
bool keeps_given_lengths(double faces, double quads) { return quads < 200 || faces > 200 * quads; }

double length_fit_share(const pipeline_settings& set, bool lines, bool keep_given)
{
  return std::min(1.0, set.conformal_scale.value_or(!lines && !keep_given ? 0.5 : 0.0));
}

void scale_frame_lengths(const pipeline_settings& set, const tri_mesh& mesh, bool keep_given, dmat& ff, idmat& fl)
{
  const bool given = set.conformal_scale.given;
  const double share = length_fit_share(set, fl.size() > 0, keep_given);
  const double max_step = given ? 0.0 : 0.2;
  tolv::surf_frame::conformal_scale_result scaled;
  if (!(share > 0))
    std::cout << "-- frame lengths kept as given" << std::endl;
  else if (tolv::surf_frame::conformal_scale(mesh, ff, share, &fl, &scaled, 1.0, max_step) == 0)
    std::cout << "-- frame lengths scaled towards a curl-free field: by e^" << scaled.phi_min << " to e^"
              << scaled.phi_max << " (share " << scaled.share << " of the fit, which changes by " << scaled.step
              << " over a quad edge)" << std::endl;
  else
    std::cout << "-- [ WARNING ] the frame lengths could not be scaled; the given ones are kept" << std::endl;
}

// 2b. Frames turned (and their two lengths set apart) towards the nearest
// gradients of a seamless map (share integrable_frames, 0: as they are):
// the curl the scaling leaves, and a turn round a handle that is no whole
// number of quarter turns, would dislocate the grid (eight at 1 mean
// edge: 32 dislocations, 58 -> 31 irregular vertices for 24 singular
// ones; lilium 20 -> 10). By default (share 1) without feature lines,
// where the frame scaling's default applies, on 500 quads or more and 40
// or more for each singular vertex of the field: with singularities
// closer than about six quads the fit turns frames by up to 60 degrees
// between them (the 25 000-face dragon at about 2000 quads, 826 singular
// vertices, no longer came out manifold), and on a few hundred quads the
// changed lengths cost quad quality (vase at 400 quads: mean scaled
// Jacobian 0.988 -> 0.985, worst 0.76 -> 0.43; the torus at 450, whose
// irregular vertices fall 16 -> 10 for 6 singular ones, loses 0.965 ->
// 0.956 but its frames hold over 500 quads).
void fit_integrable_frames(const pipeline_settings& set, const tri_mesh& mesh, bool keep_given, double quads_held,
                           dmat& ff, idmat& fl)
{
  const bool fine = fl.size() == 0 && !keep_given && quads_held >= 500 &&
                    quads_held >= 40.0 * static_cast<double>(tolv::surf_frame::weighted_singular_vertices(mesh, ff));
  const double share = std::min(1.0, set.integrable_frames.value_or(fine ? 1.0 : 0.0));
  tolv::surf_frame::integrable_frames_result fitted;
  if (share > 0) {
    if (tolv::surf_frame::integrable_frames(mesh, ff, share, &fl, &fitted) == 0)
      std::cout << "-- frames turned towards the nearest seamless gradients: " << fitted.changed << " faces (share "
                << fitted.share << "), by a median " << fitted.median_turn * 180 / tolv::pi << " and at most "
                << fitted.largest_turn * 180 / tolv::pi << " degrees; " << fitted.kept << " keep their frames"
                << std::endl;
    else
      std::cout << "-- [ WARNING ] the frames could not be fitted to seamless gradients; they are kept" << std::endl;
  }
}

// Refines the faces whose longest edge is more than `coarse_refine` quad
// edges long in the frames of long_face_frames (0: none; by default 2 with
// feature lines) until their edges are shorter than `coarse_refine_thres`
// quad edges; the children keep their parent's frame (`ff`, the given ones
// with the pass's halvings), the feature edges are carried. A mesh far
// coarser than its quads solves a field that the quads cannot follow: pipe
// at 1 mean edge went from a singular region over 0.78 of its surface to
// 0.09 and from 213 irregular vertices to 72. One quad edge is enough: 0.3
// gave no better field and made 50 to 400 faces of each long one (spool at
// 1 mean edge, 1294 faces: 76 450, and a field solve ten times as long). The
// frames as given (or sized from them) decide and measure, so every
// remeshing of a pass refines the same faces the same way: measured in
// halved frames, faces that are not coarse at all were refined in each round
// of mending (horsers at 2 mean edges: 20, 299, then 797 faces, and a result
// refused). `fine` stays empty when no face is that long. With singular
// vertices, finer faces do not shrink the singular region: it is made of
// the grid squares that touch a face where the map is not seamless (round
// the singular vertices, along the feature lines and across the frames'
// curl), and such a face takes every square it touches however small it
// is. Part at 2 mean edges has no face over 2 quad edges; refined whole to
// 0.5 / 0.3 / 0.2 quad edges its flagged share fell 0.25 -> 0.17 / 0.10 /
// 0.06, its singular region stayed at 0.76 / 0.81 / 0.66 (0.83) and its
// irregular vertices rose 49 -> 64 / 72 / 59. Nor did rings round the
// singular vertices: part, joint, dragknob and helmet at 1 to 3 mean edges
// with two rings refined to 0.5 quad edges kept a mean region of 0.56, one
// run's quads folded past mending (helmet at 3), and dragknob at 3 went 16
// -> 26; with three rings to 1 quad edge, 6 of 12 runs gained irregular
// vertices (joint at 3: 82 -> 104). 0, or the failure code.
int refine_long_faces(const pipeline_settings& set, const tri_mesh& mesh, const idmat& fl, const dmat& given_ff,
                      const dmat& ff, std::shared_ptr<tri_mesh>& fine, idmat& fine_fl, dmat& fine_ff,
                      const std::vector<char>* among, std::vector<std::size_t>* parents)
{
  // Without feature lines (organic scans, fine and even) the few long faces
  // gained nothing and cost irregular vertices (torus at 1 mean edge 10 ->
  // 12, horsers 44 -> 47): off there unless asked for.
  const double longer = set.coarse_refine.value_or(fl.size() == 0 ? 0.0 : 2.0);
  const double thres = set.coarse_refine_thres;
  if (!(longer > 0)) return 0;
  if (!(thres > 0) || !(thres < longer)) {
    std::cerr << "# [ ERROR ] option coarse_refine_thres: " << thres << " is not above 0 and below coarse_refine ("
              << longer << ")." << std::endl;
    return pipeline_code::options;
  }
  const dmat measure = long_face_frames(set.line_sizing, mesh, fl, given_ff);
  const std::vector<double> longest = longest_frame_edges(mesh, measure);
  std::vector<char> flags(longest.size(), 0);
  std::size_t flagged = 0;
  for (std::size_t f = 0; f < longest.size(); ++f)
    if (longest[f] > longer && (!among || (*among)[f])) flags[f] = 1, ++flagged;
  if (flagged == 0) return 0;
  dmat V, given_children;
  idmat F;
  std::vector<std::size_t> roots;
  if (subdivide_faces(mesh, fl, measure, flags, thres, V, F, fine_fl, given_children, std::string(), &roots) != 0)
    return pipeline_code::refinement;
  fine_ff = frames_of_parents(ff, roots);
  if (parents) *parents = std::move(roots);
  fine = tolv::mesh::create_mesh_with_copy<tri_mesh>(V, F, 3);
  if (!fine) return pipeline_code::refinement;
  std::cout << "-- long faces refined: " << flagged << " of " << longest.size() << " faces longer than " << longer
            << " quad edges, " << fine->faces_num << " faces after" << std::endl;
  return 0;
}

dmat planned_halved_frames(const pipeline_settings& set, const tri_mesh& mesh, const idmat& fl, const dmat& given_ff,
                           dmat ff, double aimed_above)
{
  const double quads = tolv::surf_frame::metric_area(*mesh.verts, *mesh.faces, ff);
  const double share =
      length_fit_share(set, fl.size() > 0, keeps_given_lengths(double(mesh.faces_num), quads - aimed_above));
  if (!(share > 0)) return ff;
  const std::size_t nf = std::min(static_cast<std::size_t>(ff.cols()), static_cast<std::size_t>(given_ff.cols()));
  for (std::size_t f = 0; f < nf; ++f) {
    double* u = ff.data() + 6 * f;
    const double held = tolv::mesh::vec3::norm(u), given = tolv::mesh::vec3::norm(given_ff.data() + 6 * f);
    if (!(held > 0) || !(given > held)) continue;
    const double back = std::pow(given / held, share);
    for (std::size_t i = 0; i < 6; ++i) u[i] *= back;
  }
  return ff;
}

}  // namespace passes
}  // namespace morse
}  // namespace tolv
