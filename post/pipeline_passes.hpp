// The passes of the pipeline: what one pass of the stages makes, shared by
// the stages and their retry policy (post/pipeline.cpp) and the passes of a
// quad count (post/pipeline_count.cpp).
#pragma once

#include <chrono>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "extract/exact_extraction.hpp"
#include "post/pipeline.hpp"
#include "post/surface_projection.hpp"

namespace tolv {
namespace morse {
namespace passes {

// What one pass of the stages made, kept until the run decides which pass
// it delivers: a run that asked for a quad count (quads=) may make up to five.
//
// Keeping the surface covered: a clean result that leaves a part of the
// input farther than cover_limit mean quad edges from its quads (a thin part,
// such as a leg, whose quads collapsed) is remeshed with the frames there
// halved once more, at most cover_max_rounds times; a part still farther than
// cover_refuse quad edges ends the run (cover_status), with one line naming
// the place and the scale that would keep it.
constexpr double cover_limit = 1.0;
constexpr double cover_refuse = 2.0;
constexpr int cover_max_rounds = 3;
constexpr int cover_status = 151;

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
  std::size_t field_quads = 0;     // quads the extraction made, before post-processing
  std::vector<int> halvings;       // of each face's frames, in the remeshing delivered
  int solves = 0;                  // field solves the pass ran
  double count_target = 0;         // set before the pass: the count asked for, the first pass only
  std::vector<int> seed_halvings;  // set before the pass: the halvings it starts from (a correcting pass)
  double seed_reach = 0;           // set before the pass: the balls' radius it starts with (0: the usual)
  double reach = 0;                // the balls' radius the pass searched for loops in, in quad edges
  std::size_t quads() const { return static_cast<std::size_t>(Q.cols()); }
  double miss(double target) const { return std::fabs(static_cast<double>(quads()) / target - 1); }
};

// One pass of the stages at the scale and frames of pt; 0 or the failure code.
int tessaline_pass(boost::property_tree::ptree& pt, made_pass& made);
// Writes a pass's quads and its summary; 0 or the failure code.
int deliver(const boost::property_tree::ptree& pt, const made_pass& made, std::chrono::steady_clock::time_point start);

// Keeping the topology: ball radius in quad edges before any remeshing (loops
// shorter than about 1.5 quad edges are refined first; each remeshing after a
// result of another topology widens it 1.5 times), the most halvings of a
// face's frames, and the most remeshings.
constexpr double topology_reach = 0.75;
constexpr int topology_max_halvings = 4;
constexpr int topology_max_retries = 3;

// A count missed by more than this share gets another pass.
constexpr double count_tolerance = 0.15;

// The passes after a first pass that missed the count `target` (quads=):
// corrected once, more only where the count stays out of reach; delivers the
// clean pass closest to the count. 0 or the failure code.
int count_passes(const boost::property_tree::ptree& pt, double target, boost::property_tree::ptree& first_pt,
                 std::vector<made_pass>& passes, int& solves, std::chrono::steady_clock::time_point start);

// Where the line that a scale cannot keep the topology goes: the error
// stream, as the run's failure; in a later pass of a quad count, whose
// failure leaves an earlier pass to deliver, it is kept (the reason only) for
// the warning that says what is delivered.
struct topology_failure_lines {
  bool later_pass = false;
  std::ostringstream kept;
};
extern topology_failure_lines topology_failure;

// The first pass's scale for a count: the loaded one unless the loops'
// halvings at it make the estimate miss; then the scale of the closest
// estimate among 2^(k/4) times it. False, after the one refusal line, when
// even the closest estimate is more than count_tolerance above the count.
bool choose_count_scale(const tri_mesh& mesh, const idmat& fl, const dmat& ff, double loaded, double target,
                        bool keep_topology, double& scale);

// The scale with all its digits, as an option value.
std::string scale_text(double scale);
// The quad edge length on each face: the mean length of its two frame vectors.
std::vector<double> face_quad_edges(const dmat& ff);
// The frames with each face's halvings applied.
dmat shortened_frames(const dmat& ff, const std::vector<int>& halvings);

}  // namespace passes
}  // namespace morse
}  // namespace tolv
