#include "refine/refine_memory.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "platform/pelmora/memory.hpp"
#include "frame/quad_size.hpp"
#include "frame/singularity.hpp"
#include "refine/edge_split_refine.hpp"
#include "refine/subdivide_with_fl.hpp"
#include "matrix/tolerances.hpp"

namespace {

// The least value that fits is reported this share above the bisection's
// end, so that the value printed fits.
constexpr double reported_margin = 1e-5;

}  // namespace

namespace tolv {
namespace morse {

std::vector<double> longest_frame_edges(const std::vector<double>& verts, const std::vector<size_t>& faces,
                                        const dmat& frames)
{
  const size_t nf = std::min(faces.size() / 3, static_cast<size_t>(frames.cols()));
  std::vector<double> longest(nf, 0.0);
  for (size_t f = 0; f < nf; ++f) {
    const double* frame = &frames(0, static_cast<pelmora::matrix::size_type>(f));
    double l = 0;
    for (size_t k = 0; k < 3; ++k) {
      const double len = frame_edge_length(&verts[3 * faces[3 * f + k]], &verts[3 * faces[3 * f + (k + 1) % 3]], frame);
      if (len > l) l = len;
    }
    longest[f] = l;
  }
  return longest;
}

std::vector<double> longest_frame_edges(const tri_mesh& mesh, const dmat& frames)
{
  const std::vector<double> verts(mesh.verts->begin(), mesh.verts->end());
  const std::vector<size_t> faces(mesh.faces->begin(), mesh.faces->end());
  return longest_frame_edges(verts, faces, frames);
}

double refined_face_estimate(const std::vector<double>& longest, const std::vector<char>& flags, double eps,
                             double length_scale, bool graded)
{
  double faces = 0;
  for (size_t f = 0; f < longest.size(); ++f) {
    const double r = longest[f] * length_scale / eps;
    if (!(flags.empty() || flags[f] != 0) || !(r > 1))
      faces += 1;
    else
      faces += graded ? r * (1 + std::log2(r)) : 2 * r * r;
  }
  return faces;
}

double field_factor_bytes(double input_unknowns, double unknowns)
{
  if (!(unknowns > 1)) return 0;
  const double given = std::min(input_unknowns, unknowns);
  return factor_bytes_per_entry * std::log2(unknowns) *
         (factor_fill_given * given + factor_fill_added * (unknowns - given));
}

double pipeline_region_bound(const pipeline_memory_terms& t, double length_scale)
{
  const double all = refined_face_estimate(t.longest, {}, 0.5, length_scale);
  // The faces the refinement splits, against those it leaves whole.
  double whole = 0;
  for (const double l : t.longest) whole += !(l * length_scale / 0.5 > 1);
  // Each refinement counts only the faces it adds to those of the mesh.
  const double features = refined_face_estimate(t.longest, t.near_features, 0.5, length_scale) - t.faces;
  const double singular = refined_face_estimate(t.longest, t.near_singular, 0.5, length_scale) - t.faces;
  const double graded = refined_face_estimate(t.longest, t.near_features, 0.5, length_scale, true);
  const double quads = t.quads * length_scale * length_scale;
  // Round a singular vertex, the region holds as many faces of a mesh much
  // finer than the quads as its share of quads (the 400 000-face dragon at
  // 960 quads: three quarters of its faces).
  const double fine = quads > 0 ? std::max(1.0, t.faces / (8 * quads)) : 1.0;
  // The region holds at most three quarters of a mesh finer than the
  // quads, and of a coarser one at most half of what 2 r^2 faces a face
  // count: the refinement splits the CAD parts' long thin faces into far
  // fewer (the refined region against the whole surface so counted, on the
  // shared CAD parts at 1 to 3 mean edges: 0.21 joint at 2 to 0.49 pinion at
  // 3 and rotor at 2; spool at 3 0.30, planned at 0.75 of it before).
  return std::min({0.75 * whole + 0.5 * (all - whole), 2 * (graded + 8 * quads),
                   features + singular + 100 * t.singular_vertices * fine + 2000,
                   t.sized_long_faces ? graded / 2 : HUGE_VAL});
}

double pipeline_work_bytes(const pipeline_memory_terms& t, double length_scale, double region_faces)
{
  const double graded = refined_face_estimate(t.longest, t.near_features, 0.5, length_scale, true);
  const double quads = t.quads * length_scale * length_scale;
  const double bound = pipeline_region_bound(t, length_scale);
  const double region =
      region_faces >= 0 ? std::min(region_faces, known_region_bound_share * bound) : likely_region_share * bound;
  // The field's system and the region's, 4 unknowns a vertex: a split adds
  // about a vertex for every two faces, and a mesh has about half as many
  // vertices as faces. Either above the bound loads PETSc.
  const double field = 4 * (t.verts + std::max(0.0, graded - t.faces) / 2);
  const double unknowns = std::max(field, 4 * (region / 2 + 2));
  const double fixed = pipeline_fixed_bytes + (unknowns > t.direct_max_unknowns ? pipeline_petsc_bytes : 0.0);
  // The field's factor lives while the field is solved, before the region
  // is refined: the larger of the two phases. A later remeshing's region
  // beyond what its field's mesh frees grows past the blocks the rounds
  // before it left.
  const double beyond_field = t.later_round ? std::max(0.0, region - later_region_field_share * graded) : 0.0;
  // The pre-refinement's mesh, made after the field's solve, is freed
  // before the region's solve: the largest of the three phases.
  const double meshes = std::max({pipeline_bytes_per_face * graded + field_factor_bytes(4 * t.verts, field),
                                  region_field_bytes_per_face * graded + pipeline_bytes_per_face * region +
                                      later_region_bytes_per_face * beyond_field,
                                  pipeline_bytes_per_quad_face * 2 * quads});
  // The field's mesh stands for the refined mesh the rounds before keep.
  const double kept = t.later_round ? later_round_bytes + later_round_bytes_per_face * graded : 0.0;
  return fixed + meshes + kept;
}

bool pipeline_memory_plan::fits(const tri_mesh& mesh, const dmat& scaled_frames, const idmat& feature_edges,
                                double scale, double max_bytes, bool sized_long_faces, double direct_max_unknowns,
                                bool later_round)
{
  pipeline_memory_terms& t = terms;
  t = pipeline_memory_terms();
  t.later_round = later_round;
  t.sized_long_faces = sized_long_faces;
  t.direct_max_unknowns = direct_max_unknowns;
  t.longest = longest_frame_edges(mesh, scaled_frames);
  t.faces = double(t.longest.size());
  t.verts = double(mesh.verts_num);
  t.near_features = near_feature_faces(mesh, feature_edges);
  t.near_singular.assign(t.longest.size(), 0);
  pelmora::matrix::matrix<size_t> types;
  if (tolv::surf_frame::frame_verts_type(mesh, scaled_frames, types) == 0) {
    const size_t* F = mesh.faces->data();
    for (size_t f = 0; f < t.longest.size(); ++f)
      for (size_t k = 0; k < 3; ++k)
        if (types.data()[F[3 * f + k]] != 0) t.near_singular[f] = 1;
    for (size_t v = 0; v < static_cast<size_t>(types.size()); ++v) t.singular_vertices += types.data()[v] != 0;
  }
  t.quads = tolv::surf_frame::metric_area(*mesh.verts, *mesh.faces, scaled_frames);
  limit = max_bytes;
  held = pelmora::process_status_bytes("VmRSS:");
  const auto bytes_at = [&](double s) { return pipeline_work_bytes(t, scale / s); };
  // The least scale that fits is told for the region at the most its check
  // once known can plan: at that scale that check passes too.
  const auto bound_at = [&](double s) { return pipeline_work_bytes(t, scale / s, HUGE_VAL); };
  if (!refinement_fits("scale", scale, bytes_at, max_bytes, bound_at)) return false;
  print_plan(bytes_at(scale));
  std::cout << std::endl;
  return true;
}

bool pipeline_memory_plan::region_fits(double region_faces, double refined_faces) const
{
  const double need = pipeline_work_bytes(terms, 1.0, refined_faces);
  if (need > limit) {
    std::cerr << "# [ ERROR ] the singular region of " << region_faces << " faces (about " << refined_faces
              << " refined) would need about " << need / pelmora::bytes_per_gib << " GiB, more than max_memory "
              << limit / pelmora::bytes_per_gib << " GiB; a larger scale or max_memory may fit." << std::endl;
    return false;
  }
  // The same base as the plan before the work: what the run then held.
  print_plan(need);
  std::cout << ", for a singular region of " << region_faces << " faces, about " << refined_faces << " refined"
            << std::endl;
  return true;
}

void pipeline_memory_plan::print_plan(double need) const
{
  std::cout << "-- memory estimate: about " << need / (1 << 20) << " MiB more than the " << held / (1 << 20)
            << " MiB held (max_memory " << limit / pelmora::bytes_per_gib << " GiB)";
}

bool refinement_fits(const std::string& option, double value, const std::function<double(double)>& bytes_at,
                     double max_bytes, const std::function<double(double)>& least_bytes_at)
{
  const double need = bytes_at(value);
  if (need <= max_bytes) return true;
  const std::function<double(double)>& least_at = least_bytes_at ? least_bytes_at : bytes_at;
  // The least value that fits: double until it fits, then bisect in log
  // space (the estimate falls as the value grows).
  double lo = value, hi = value > 0 ? value : tolv::tiny_positive;
  for (int i = 0; i < 2100 && std::isfinite(hi) && least_at(hi) > max_bytes; ++i) {
    lo = hi;
    hi *= 2;
  }
  std::cerr << "# [ ERROR ] option " << option << ": " << value << " would need about " << need / pelmora::bytes_per_gib
            << " GiB, more than max_memory " << max_bytes / pelmora::bytes_per_gib << " GiB; ";
  if (!std::isfinite(hi)) {
    std::cerr << "no value of it fits (the input alone needs about "
              << least_at(std::numeric_limits<double>::max()) / pelmora::bytes_per_gib << " GiB)." << std::endl;
    return false;
  }
  for (int i = 0; i < 60; ++i) {
    const double mid = std::sqrt(lo * hi);
    if (least_at(mid) > max_bytes)
      lo = mid;
    else
      hi = mid;
  }
  std::cerr << "the least value that fits is " << hi * (1 + reported_margin) << "." << std::endl;
  return false;
}

}  // namespace morse
}  // namespace tolv
