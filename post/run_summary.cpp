/*
 * Gathers the end-of-run statistics of a remeshing run into a run_summary and writes them out.
 * summarize_run measures the quad mesh's size, Euler characteristic and boundary loops against the
 * input's, the scaled Jacobians, the interior irregular vertices and the surface coverage. It
 * compares the input's feature and boundary lines with the output's through match_lines, which
 * lost_feature_lines reuses to name the lines that are not kept. report_run prints the text lines,
 * then optionally writes the JSON and a VTK file of quality and valence. exact_extraction_reported
 * times exact_extraction, summarizes its output and maps report_run's codes onto its own.
 */
#include "post/run_summary.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <numeric>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frame/singularity.hpp"
#include "geometry/mesh_calculate.hpp"
#include "geometry/mesh_measure.hpp"
#include "geometry/mesh_quality.hpp"
#include "geometry/segment_grid.hpp"
#include "mesh/open_sides.hpp"
#include "mesh/write_vtk.hpp"
#include "mesh/union_find_set.hpp"
#include "platform/pelmora/options.hpp"
#include "platform/pelmora/output_file.hpp"

namespace tolv {
namespace morse {

namespace {

using edge = std::pair<size_t, size_t>;  // low id, high id

// The feature edges and the edges of one face only, each once.
std::vector<edge> line_edges(const idmat& faces, size_t k, const idmat& feature)
{
  // Starts from what mesh::open_sides gives for the faces.size()/k faces of k ids each. The
  // feature pairs are then appended in (low, high) order, as edge expects.
  std::vector<edge> lines = mesh::open_sides(faces.data(), static_cast<size_t>(faces.size()) / k, k);
  // A trailing odd id is ignored, and a pair whose two ids are equal is skipped, so a degenerate
  // feature edge never becomes a line edge.
  for (size_t i = 0; i + 1 < static_cast<size_t>(feature.size()); i += 2)
    if (feature(i) != feature(i + 1))
      lines.emplace_back(std::min(feature(i), feature(i + 1)), std::max(feature(i), feature(i + 1)));
  // Sorting and then unique keeps each edge once, so a feature edge that also lies on the boundary
  // counts once. It also leaves the list in increasing order, so chains_of numbers chains in the
  // order of their least edge.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

using mesh::segment_grid;

// Largest distance from the points of each segment (its ends and three inner
// points) to the other set, per segment.
std::vector<double> segment_distances(const double* V, const std::vector<edge>& from, const segment_grid& to)
{
  std::vector<double> far(from.size(), 0.0);
  for (size_t s = 0; s < from.size(); ++s) {
    const double* a = V + 3 * from[s].first;
    const double* b = V + 3 * from[s].second;
    // Samples five evenly spaced points, t = 0, 0.25, 0.5, 0.75, 1. For a segment from (0,0,0) to
    // (4,0,0) these are x = 0, 1, 2, 3, 4. far starts at 0, so a result is never negative.
    for (int k = 0; k <= 4; ++k) {
      const double t = k / 4.0;
      const double p[3] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
      far[s] = std::max(far[s], to.distance(p));
    }
  }
  return far;
}

// Chain of every edge: edges meeting at a vertex of two line edges belong to
// one chain. Returns the chain count.
size_t chains_of(const std::vector<edge>& lines, size_t nv, std::vector<size_t>& chain)
{
  // degree counts the line edges at each vertex, and first keeps the index of the first of them.
  // Every id in lines must be below nv.
  std::vector<size_t> degree(nv, 0), first(nv, lines.size());
  union_find_set chains(lines.size());
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t v : {lines[i].first, lines[i].second}) {
      if (++degree[v] == 1) first[v] = i;
    }
  // Edges are joined only through vertices of degree exactly two, so ends (degree 1) and branches
  // (degree 3 or more) split chains. For (0,1),(1,2),(2,3),(2,4), vertex 1 joins the first two
  // edges and vertex 2, of degree 3, joins nothing: three chains.
  for (size_t i = 0; i < lines.size(); ++i)
    for (size_t v : {lines[i].first, lines[i].second})
      if (degree[v] == 2 && first[v] != i) chains.set_union(i, first[v]);
  chain.assign(lines.size(), 0);
  // Renumbers the union-find roots densely from 0 to count-1, in the order their first edge
  // appears in lines. The value lines.size() marks a root not yet numbered.
  std::vector<size_t> id(lines.size(), lines.size());
  size_t count = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t r = chains.find(i);
    if (id[r] == lines.size()) id[r] = count++;
    chain[i] = id[r];
  }
  return count;
}

double peak_memory_mb()
{
  struct rusage usage;
  // Returns 0 when getrusage fails.
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Valence of every vertex: the number of quads using it.
std::vector<double> vertex_valence(size_t nv, const idmat& Q)
{
  std::vector<double> valence(nv, 0.0);
  // Ids at or above nv are skipped rather than indexed. A vertex in no quad keeps valence 0.
  for (long i = 0; i < Q.size(); ++i)
    if (Q(i) < nv) valence[Q(i)] += 1;
  return valence;
}

// The input's feature and boundary lines against the quad mesh's: each
// input line edge with its chain and its largest distance from the output's
// lines, each output line edge's largest distance from the input's, and the
// tolerance (0.005 x the input's bounding-box diagonal).
struct line_match {
  std::vector<edge> in_lines;
  // chain[i] is the chain number of in_lines[i], and lines is the chain count.
  std::vector<size_t> chain;
  size_t lines = 0;
  // in_far[i] belongs to in_lines[i], and out_far follows the output's line edges. Both stay empty
  // when neither mesh has a line edge.
  std::vector<double> in_far, out_far;
  double tolerance = 0;
};

line_match match_lines(const tri_mesh& mesh, const idmat& fl, const dmat& V, const idmat& Q, const idmat& QL)
{
  line_match m;
  const size_t nv = static_cast<size_t>(V.size()) / 3;
  const double* TV = mesh.verts->data();
  m.in_lines = line_edges(*mesh.faces, 3, fl);
  const std::vector<edge> out_lines = line_edges(Q, 4, QL);
  // The tolerance and the chains are set before the early return, so callers get them even when
  // there are no lines.
  m.tolerance = 0.005 * tolv::mesh::bounding_box_diagonal(*mesh.verts);
  m.lines = chains_of(m.in_lines, mesh.verts_num, m.chain);
  if (m.in_lines.empty() && out_lines.empty()) return m;
  // Both sets in one coordinate list: input vertices first.
  std::vector<double> both(TV, TV + 3 * mesh.verts_num);
  both.insert(both.end(), V.data(), V.data() + 3 * nv);
  // Output ids are shifted past the input's verts_num vertices to address the output half of both.
  // With 100 input vertices, output vertex 0 becomes 100.
  std::vector<edge> out_shifted = out_lines;
  for (edge& e : out_shifted) e = {e.first + mesh.verts_num, e.second + mesh.verts_num};
  // Each grid indexes one side's segments, so each set's sample points are measured against the
  // other set.
  const segment_grid in_grid(both.data(), m.in_lines), out_grid(both.data(), out_shifted);
  m.in_far = segment_distances(both.data(), m.in_lines, out_grid);
  m.out_far = segment_distances(both.data(), out_shifted, in_grid);
  return m;
}

std::string number(double x)
{
  // Non-finite values print as words, with both infinities as "inf". Other values print with six
  // significant digits.
  if (!std::isfinite(x)) return std::isnan(x) ? "nan" : "inf";
  std::ostringstream s;
  s.precision(6);
  s << x;
  return s.str();
}

}  // namespace

size_t irregular_interior_vertices(size_t nv, const idmat& Q)
{
  // Boundary vertices are the ends of quad edges that only one quad has.
  const std::vector<edge> quad_lines = line_edges(Q, 4, idmat());
  // With an empty feature matrix, line_edges yields only the open sides, so on_boundary marks
  // their ends.
  std::vector<char> on_boundary(nv, 0);
  for (const edge& e : quad_lines) on_boundary[e.first] = on_boundary[e.second] = 1;
  const std::vector<double> valence = vertex_valence(nv, Q);
  size_t irregular = 0;
  for (size_t v = 0; v < nv; ++v)
    if (valence[v] > 0 && !on_boundary[v] && valence[v] != 4) ++irregular;
  return irregular;
}

run_summary summarize_run(const tri_mesh& mesh, const idmat& fl, const dmat& ff, const dmat& V, const idmat& Q,
                          const idmat& QL, const extraction_shares& shares, double total_seconds,
                          const surface_coverage* coverage)
{
  run_summary r;
  r.vertices = static_cast<size_t>(V.size()) / 3;
  r.quads = static_cast<size_t>(Q.size()) / 4;
  // The input's topology is measured on its triangles, and the output's with 4 ids per face.
  tolv::mesh::cal_mesh_Euler_charac(*mesh.faces, r.input_chi, r.input_boundary_loops);
  tolv::mesh::cal_mesh_Euler_charac(Q, 4, r.chi, r.boundary_loops);

  std::vector<double> sj;
  tolv::mesh::cal_quad_mesh_sj(V, Q, sj);
  // With no scaled Jacobians, sj_min, sj_mean and sj_nonpositive keep their defaults of 0.
  if (!sj.empty()) {
    r.sj_min = *std::min_element(sj.begin(), sj.end());
    r.sj_mean = std::accumulate(sj.begin(), sj.end(), 0.0) / static_cast<double>(sj.size());
    // The test !(s > 0) also counts NaN values as nonpositive.
    r.sj_nonpositive = static_cast<size_t>(std::count_if(sj.begin(), sj.end(), [](double s) { return !(s > 0); }));
  }

  r.irregular_vertices = irregular_interior_vertices(r.vertices, Q);
  r.field_singular_vertices = tolv::surf_frame::weighted_singular_vertices(mesh, ff);
  r.field_far_from_smooth =
      tolv::surf_frame::far_from_smooth(r.field_singular_vertices, mesh.verts_num, r.input_chi, r.input_boundary_loops);

  // Feature and boundary lines of the input against the output's.
  const line_match m = match_lines(mesh, fl, V, Q, QL);
  r.feature_tolerance = m.tolerance;
  r.feature_lines = m.lines;
  // missed flags each chain that has an edge whose distance is beyond the tolerance or NaN. One
  // such edge is enough to lose its whole chain.
  std::vector<char> missed(m.lines, 0);
  for (size_t i = 0; i < m.in_lines.size(); ++i) {
    r.feature_distance = std::max(r.feature_distance, m.in_far[i]);
    if (!(m.in_far[i] <= m.tolerance)) missed[m.chain[i]] = 1;
  }
  // feature_distance is the largest distance either way, so an output line far from every input
  // line raises it as well.
  for (double d : m.out_far) r.feature_distance = std::max(r.feature_distance, d);
  r.feature_lines_kept = m.lines - static_cast<size_t>(std::count(missed.begin(), missed.end(), 1));

  // The coverage is measured only when the caller gives none; otherwise measured stays a default
  // value and is unused.
  const surface_coverage measured = coverage ? surface_coverage() : measure_coverage(*mesh.verts, *mesh.faces, V, Q);
  const surface_coverage& c = coverage ? *coverage : measured;
  // ratio returns 0 when the unit is 0 or negative, so a degenerate mesh yields 0 rather than a
  // division by zero.
  auto ratio = [](double x, double unit) { return unit > 0 ? x / unit : 0.0; };
  r.uncovered_h = ratio(c.gap, c.mean_edge);
  r.uncovered_diag = ratio(c.gap, c.diagonal);
  r.vertex_distance_h = ratio(c.vertex_mean, c.mean_edge);
  r.vertex_distance_diag = ratio(c.vertex_mean, c.diagonal);
  r.off_surface_h = ratio(c.stray, c.mean_edge);
  r.off_surface_diag = ratio(c.stray, c.diagonal);

  // The extraction's shares arrive in percent, and dividing by 100 gives the summary's 0 to 1
  // range.
  r.flagged_face_share = shares.flagged_percent / 100;
  r.singular_region_share = shares.region_percent / 100;
  r.grid_dislocations = shares.grid_dislocations;
  r.forced_irregular = shares.forced_irregular;
  r.peak_memory_mb = peak_memory_mb();
  r.total_seconds = total_seconds;
  r.unknown_options = pelmora::unknown_option_count();
  return r;
}

std::vector<lost_line> lost_feature_lines(const tri_mesh& mesh, const idmat& fl, const dmat& V, const idmat& Q,
                                          const idmat& QL, size_t* lines)
{
  // Uses the same match as summarize_run, so the lines reported here are exactly the ones it
  // counts as not kept.
  const line_match m = match_lines(mesh, fl, V, Q, QL);
  if (lines) *lines = m.lines;
  std::vector<lost_line> lost;
  // at maps a chain to its entry in lost, and the value m.lines means no entry yet.
  std::vector<size_t> at(m.lines, m.lines);  // chain -> its entry in lost
  for (size_t i = 0; i < m.in_lines.size(); ++i) {
    if (m.in_far[i] <= m.tolerance) continue;
    size_t& k = at[m.chain[i]];
    if (k == m.lines) {
      k = lost.size();
      lost.push_back({m.chain[i], m.in_lines[i].first, m.in_far[i]});
    } else if (m.in_far[i] > lost[k].distance) {
      lost[k].vertex = m.in_lines[i].first;
      lost[k].distance = m.in_far[i];
    }
  }
  // Entries were made in the order of each chain's first missed edge, which can differ from chain
  // order, so they are sorted by line number.
  std::sort(lost.begin(), lost.end(), [](const lost_line& a, const lost_line& b) { return a.line < b.line; });
  return lost;
}

std::string run_summary::text() const
{
  std::ostringstream s;
  // Every line starts with "summary", and its keys match those of json(). The flag is written as 1
  // or 0.
  s << "summary quads=" << quads << " vertices=" << vertices << " chi=" << chi << " input_chi=" << input_chi
    << " boundary_loops=" << boundary_loops << " input_boundary_loops=" << input_boundary_loops << "\n";
  s << "summary sj_min=" << number(sj_min) << " sj_mean=" << number(sj_mean) << " sj_nonpositive=" << sj_nonpositive
    << "\n";
  s << "summary irregular_vertices=" << irregular_vertices << " field_singular_vertices=" << field_singular_vertices
    << " field_far_from_smooth=" << (field_far_from_smooth ? 1 : 0) << " grid_dislocations=" << grid_dislocations
    << " forced_irregular=" << forced_irregular << "\n";
  s << "summary feature_lines=" << feature_lines << " feature_lines_kept=" << feature_lines_kept
    << " feature_distance=" << number(feature_distance) << " feature_tolerance=" << number(feature_tolerance) << "\n";
  s << "summary flagged_face_share=" << number(flagged_face_share)
    << " singular_region_share=" << number(singular_region_share) << "\n";
  s << "summary uncovered_h=" << number(uncovered_h) << " uncovered_diag=" << number(uncovered_diag)
    << " off_surface_h=" << number(off_surface_h) << " off_surface_diag=" << number(off_surface_diag)
    << " vertex_distance_h=" << number(vertex_distance_h) << " vertex_distance_diag=" << number(vertex_distance_diag)
    << "\n";
  s << "summary peak_memory_mb=" << number(peak_memory_mb) << " total_seconds=" << number(total_seconds)
    << " unknown_options=" << unknown_options << "\n";
  return s.str();
}

std::string run_summary::json() const
{
  // JSON has no NaN or infinity, so non-finite numbers are written as null.
  auto num = [](double x) { return std::isfinite(x) ? number(x) : std::string("null"); };
  std::ostringstream s;
  s << "{\n  \"quads\": " << quads << ",\n  \"vertices\": " << vertices << ",\n  \"chi\": " << chi
    << ",\n  \"input_chi\": " << input_chi << ",\n  \"boundary_loops\": " << boundary_loops
    << ",\n  \"input_boundary_loops\": " << input_boundary_loops << ",\n  \"sj_min\": " << num(sj_min)
    << ",\n  \"sj_mean\": " << num(sj_mean) << ",\n  \"sj_nonpositive\": " << sj_nonpositive
    << ",\n  \"irregular_vertices\": " << irregular_vertices
    << ",\n  \"field_singular_vertices\": " << field_singular_vertices
    << ",\n  \"field_far_from_smooth\": " << (field_far_from_smooth ? 1 : 0)
    << ",\n  \"grid_dislocations\": " << grid_dislocations << ",\n  \"forced_irregular\": " << forced_irregular
    << ",\n  \"feature_lines\": " << feature_lines << ",\n  \"feature_lines_kept\": " << feature_lines_kept
    << ",\n  \"feature_distance\": " << num(feature_distance)
    << ",\n  \"feature_tolerance\": " << num(feature_tolerance)
    << ",\n  \"flagged_face_share\": " << num(flagged_face_share)
    << ",\n  \"singular_region_share\": " << num(singular_region_share) << ",\n  \"uncovered_h\": " << num(uncovered_h)
    << ",\n  \"uncovered_diag\": " << num(uncovered_diag) << ",\n  \"off_surface_h\": " << num(off_surface_h)
    << ",\n  \"off_surface_diag\": " << num(off_surface_diag)
    << ",\n  \"vertex_distance_h\": " << num(vertex_distance_h)
    << ",\n  \"vertex_distance_diag\": " << num(vertex_distance_diag)
    << ",\n  \"peak_memory_mb\": " << num(peak_memory_mb) << ",\n  \"total_seconds\": " << num(total_seconds)
    << ",\n  \"unknown_options\": " << unknown_options << "\n}\n";
  return s.str();
}

int write_quad_quality_vtk(const std::string& file, const dmat& V, const idmat& Q)
{
  std::vector<double> sj;
  tolv::mesh::cal_quad_mesh_sj(V, Q, sj);
  // The quality array is sized to the quad count, so the VTK cell data holds one value per quad.
  sj.resize(static_cast<size_t>(Q.size()) / 4);
  const size_t nv = static_cast<size_t>(V.size()) / 3;
  const std::vector<double> valence = vertex_valence(nv, Q);
  // Any nonzero status from the writer becomes 1.
  return tolv::io::draw_quads_with_quality_to_vtk(file, V.data(), nv, Q.data(), sj.size(), sj.data(), valence.data()) ==
                 0
             ? 0
             : 1;
}

int report_run(const std::string& out_report, const std::string& out_vtk, const run_summary& summary, const dmat& V,
               const idmat& Q)
{
  // The text summary is printed first, so it appears even when writing a file fails later.
  std::cout << summary.text() << std::flush;
  if (!out_report.empty()) {
    pelmora::output_file out(out_report, std::ios::binary | std::ios::trunc);
    out << summary.json();
    // Closing before testing the stream makes an error from the final flush count as a failed
    // write.
    out.close();
    if (!out) {
      std::cerr << "# [ ERROR ] cannot write the report: " << out_report << std::endl;
      return report_run_code::write_report;
    }
    std::cout << "-- write report into file: " << out_report << std::endl;
  }
  if (!out_vtk.empty()) {
    // A VTK failure returns code 2 after the report file has already been written.
    if (write_quad_quality_vtk(out_vtk, V, Q) != 0) return report_run_code::write_vtk;
    std::cout << "-- write quads with quality into file: " << out_vtk << std::endl;
  }
  return 0;
}

int exact_extraction_reported(boost::property_tree::ptree& pt)
{
  const auto start = std::chrono::steady_clock::now();
  const std::string out_report = pelmora::option_string(pt, "out_report", "");
  const std::string out_vtk = pelmora::option_string(pt, "out_vtk", "");
  extraction_output made;
  // A failing extraction returns its own code, with no summary or report.
  const int status = exact_extraction(pt, &made);
  if (status != 0) return status;
  // The time covers the option reads and the extraction, but not the summary or its output.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const run_summary summary =
      summarize_run(*made.mesh, made.feature_edges, made.frames, made.QV, made.Q, made.QF, made.shares, seconds);
  const int reported = report_run(out_report, out_vtk, summary, made.QV, made.Q);
  // report_run's codes 1 and 2 are mapped onto the extraction_report_code values 4147 and 4149.
  return reported == 0 ? 0 : reported == 1 ? extraction_report_code::write_report : extraction_report_code::write_vtk;
}

}  // namespace morse
}  // namespace tolv
