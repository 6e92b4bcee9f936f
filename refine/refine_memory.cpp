#include "refine/refine_memory.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "platform/pelmora/memory.hpp"
#include "refine/edge_split_refine.hpp"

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

bool pipeline_memory_fits(const tri_mesh& mesh, const dmat& scaled_frames, double scale, double max_bytes)
{
  const std::vector<double> longest = longest_frame_edges(mesh, scaled_frames);
  const double faces = double(longest.size());
  const auto bytes_at = [&](double s) {
    const double refined = refined_face_estimate(longest, {}, 0.5, scale / s);
    return pipeline_fixed_bytes + pipeline_bytes_per_face * faces + pipeline_bytes_per_added_face * (refined - faces);
  };
  return refinement_fits("scale", scale, bytes_at, max_bytes);
}

bool refinement_fits(const std::string& option, double value, const std::function<double(double)>& bytes_at,
                     double max_bytes)
{
  const double need = bytes_at(value);
  if (need <= max_bytes) return true;
  // The least value that fits: double until it fits, then bisect in log
  // space (the estimate falls as the value grows).
  double lo = value, hi = value > 0 ? value : 1e-300;
  for (int i = 0; i < 2100 && std::isfinite(hi) && bytes_at(hi) > max_bytes; ++i) {
    lo = hi;
    hi *= 2;
  }
  std::cerr << "# [ ERROR ] option " << option << ": " << value << " would need about " << need / pelmora::bytes_per_gib
            << " GiB, more than max_memory " << max_bytes / pelmora::bytes_per_gib << " GiB; ";
  if (!std::isfinite(hi)) {
    std::cerr << "no value of it fits (the input alone needs about "
              << bytes_at(std::numeric_limits<double>::max()) / pelmora::bytes_per_gib << " GiB)." << std::endl;
    return false;
  }
  for (int i = 0; i < 60; ++i) {
    const double mid = std::sqrt(lo * hi);
    if (bytes_at(mid) > max_bytes)
      lo = mid;
    else
      hi = mid;
  }
  std::cerr << "the least value that fits is " << hi * (1 + 1e-5) << "." << std::endl;
  return false;
}

}  // namespace morse
}  // namespace tolv
