/*
 * Turns a requested quad count into a frame-field scale. The constructor groups faces into patches
 * joined across shared edges that are neither feature nor boundary. It sums each patch's
 * frame-metric area and rim length and stores a rectangle of that area and perimeter. `quads_at`
 * sums the rounded-up rows of every rectangle at a scale, and `scale_for` inverts it by bisection.
 * Free helpers give the whole surface's metric area and the mean frame length.
 */
#include "frame/quad_size.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <tuple>
#include <utility>

#include "mesh/union_find_set.hpp"
#include "mesh/vec3.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace surf_frame {

namespace vec3 = tolv::mesh::vec3;

std::string quad_size::describe() const
{
  std::ostringstream s;
  // With how = edge_length and value 0.5 this gives "edge_length=0.5".
  s << (how == quads ? "quads=" : how == edge_length ? "edge_length=" : "scale=") << value;
  return s.str();
}

double mean_frame_length(const pelmora::matrix::matrix<double>& frames)
{
  // Frames are 6 per face, two 3-vectors each, so the mean is over 2·nf vectors; no faces gives 0.
  const size_t nf = static_cast<size_t>(frames.size()) / 6;
  double sum = 0;
  for (size_t f = 0; f < nf; ++f) sum += vec3::norm(frames.data() + 6 * f) + vec3::norm(frames.data() + 6 * f + 3);
  return nf > 0 ? sum / (2.0 * static_cast<double>(nf)) : 0.0;
}

namespace {

// Rows rounded up along each side of a patch, as a share of a row.
constexpr double rounding_rows = 0.25;

// A face's area in the frame metric (0 for a degenerate frame).
double face_metric_area(const double* V, const size_t* t, const double* u)
{
  double e1[3], e2[3], n[3], uv[3];
  vec3::sub(V + 3 * t[1], V + 3 * t[0], e1);
  vec3::sub(V + 3 * t[2], V + 3 * t[0], e2);
  vec3::cross(e1, e2, n);
  vec3::cross(u, u + 3, uv);
  const double cell = vec3::norm(uv);
  // Triangle area over the frame's cell area: area 1 with u=(2,0,0), v=(0,2,0) gives |u×v|=4 and
  // 0.25. Parallel or zero vectors make cell 0, returning 0 rather than dividing.
  return cell > 0 ? 0.5 * vec3::norm(n) / cell : 0.0;
}

}  // namespace

double metric_area(const pelmora::matrix::matrix<double>& verts, const pelmora::matrix::matrix<size_t>& faces,
                   const pelmora::matrix::matrix<double>& frames)
{
  double area = 0;
  for (size_t f = 0; f < static_cast<size_t>(faces.size()) / 3; ++f)
    area += face_metric_area(verts.data(), faces.data() + 3 * f, frames.data() + 6 * f);
  return area;
}

quad_count_model::quad_count_model(const pelmora::matrix::matrix<double>& verts,
                                   const pelmora::matrix::matrix<size_t>& faces,
                                   const pelmora::matrix::matrix<size_t>& feature_edges,
                                   const pelmora::matrix::matrix<double>& frames)
{
  const size_t nf = static_cast<size_t>(faces.size()) / 3;
  const double* V = verts.data();
  std::vector<double> metric_area(nf), frame_length(nf);
  for (size_t f = 0; f < nf; ++f) {
    const double* u = frames.data() + 6 * f;
    metric_area[f] = face_metric_area(V, faces.data() + 3 * f, u);
    // The mean of the two vector lengths converts rim lengths into frame units below.
    frame_length[f] = 0.5 * (vec3::norm(u) + vec3::norm(u + 3));
    area_ += metric_area[f];
  }

  // Edges as (low id, high id, face), sorted so that an edge's faces meet.
  std::vector<std::tuple<size_t, size_t, size_t>> sides;
  sides.reserve(3 * nf);
  for (size_t f = 0; f < nf; ++f)
    for (size_t k = 0; k < 3; ++k) {
      const size_t a = faces(3 * f + k), b = faces(3 * f + (k + 1) % 3);
      // Vertex ids are stored low then high, so the faces on either side of an edge give equal
      // keys and sort next to each other.
      sides.emplace_back(std::min(a, b), std::max(a, b), f);
    }
  std::sort(sides.begin(), sides.end());
  std::vector<std::pair<size_t, size_t>> feature;
  // Feature pairs are normalised and sorted the same way so `binary_search` can find them.
  for (size_t i = 0; i + 1 < static_cast<size_t>(feature_edges.size()); i += 2)
    feature.emplace_back(std::min(feature_edges(i), feature_edges(i + 1)),
                         std::max(feature_edges(i), feature_edges(i + 1)));
  std::sort(feature.begin(), feature.end());

  // Patches: faces joined across edges that are neither feature nor boundary.
  union_find_set patches(nf);
  std::vector<std::pair<size_t, double>> rim;  // (face, metric length) of rim edges
  for (size_t i = 0; i < sides.size();) {
    size_t j = i;
    while (j < sides.size() && std::get<0>(sides[j]) == std::get<0>(sides[i]) &&
           std::get<1>(sides[j]) == std::get<1>(sides[i]))
      ++j;
    const size_t a = std::get<0>(sides[i]), b = std::get<1>(sides[i]);
    const bool is_feature = std::binary_search(feature.begin(), feature.end(), std::make_pair(a, b));
    // Only an edge with exactly two faces that is no feature joins patches. A boundary edge (one
    // face), an edge of three or more faces, or a feature edge instead adds its metric length to
    // every adjacent face's rim.
    if (j - i == 2 && !is_feature) {
      patches.set_union(std::get<2>(sides[i]), std::get<2>(sides[i + 1]));
    } else {
      double d[3];
      vec3::sub(V + 3 * a, V + 3 * b, d);
      const double length = vec3::norm(d);
      for (size_t k = i; k < j; ++k) {
        const size_t f = std::get<2>(sides[k]);
        rim.emplace_back(f, frame_length[f] > 0 ? length / frame_length[f] : 0.0);
      }
    }
    i = j;
  }
  // `patch_of` is indexed by union-find root, with nf meaning "not yet numbered"; patches are
  // numbered in order of their first face.
  std::vector<size_t> patch_of(nf, nf);
  std::vector<double> patch_area, patch_rim;
  for (size_t f = 0; f < nf; ++f) {
    const size_t r = patches.find(f);
    if (patch_of[r] == nf) {
      patch_of[r] = patch_area.size();
      patch_area.push_back(0);
      patch_rim.push_back(0);
    }
    patch_area[patch_of[r]] += metric_area[f];
  }
  for (const auto& e : rim) patch_rim[patch_of[patches.find(e.first)]] += e.second;

  // A rectangle of the patch's area and perimeter; a patch without one (a
  // closed surface, a short wide tube) is taken as a square.
  for (size_t p = 0; p < patch_area.size(); ++p) {
    // Sides solve w+l = half-perimeter, w·l = area: area 6, perimeter 10 gives half 5, disc 1,
    // w=2, l=3. No rim or disc < 0 falls back to a square of side √area.
    const double a = patch_area[p], half = 0.5 * patch_rim[p], disc = half * half - 4 * a;
    double w = std::sqrt(a), l = w;
    if (half > 0 && disc >= 0) {
      w = 0.5 * (half - std::sqrt(disc));
      l = 0.5 * (half + std::sqrt(disc));
    }
    sides_.push_back(w);
    sides_.push_back(l);
  }
}

double quad_count_model::quads_at(double scale) const
{
  double n = 0;
  for (size_t p = 0; p + 1 < sides_.size(); p += 2)
    n += std::max(1.0, sides_[p] / scale + rounding_rows) * std::max(1.0, sides_[p + 1] / scale + rounding_rows);
  return n;
}

double quad_count_model::scale_for(double quads) const
{
  // Each patch counts at least one quad, so no scale gets below patches(); the negated tests also
  // reject NaN.
  if (!(quads > static_cast<double>(patches())) || !(area_ > 0)) return 0.0;
  // Bracket the answer around the scale of the area alone, then bisect in log.
  double lo = std::sqrt(area_ / quads), hi = lo;
  while (quads_at(lo) < quads) lo *= 0.5;
  // `lo` is halved until its estimate reaches `quads`; `hi` is doubled at most 200 times until its
  // estimate is at most `quads`.
  for (int i = 0; i < 200 && quads_at(hi) > quads; ++i) hi *= 2;
  for (int i = 0; i < 100; ++i) {
    // Geometric midpoint: an estimate above `quads` means the scale is too small, so it raises
    // `lo`.
    const double mid = std::sqrt(lo * hi);
    (quads_at(mid) > quads ? lo : hi) = mid;
    // Stops once the bracket is within round-off, or after 100 halvings; the result is the
    // bracket's geometric mean.
    if (hi / lo < 1 + tolv::relative_round_off) break;
  }
  return std::sqrt(lo * hi);
}

}  // namespace surf_frame
}  // namespace tolv
