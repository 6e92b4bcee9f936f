#pragma once
// How well a quad mesh keeps the feature lines and the boundary of the
// triangle mesh it was made from: the share of the input's feature and
// boundary lines, sampled every 0.05 % of the bounding-box diagonal, that lies
// within tol x diagonal of an output feature edge or boundary edge (recall).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/segment_grid.hpp"
#include "matrix/matrix.hpp"

namespace tess_test {

namespace recall_detail {

// Feature edges (2 ids each) and the edges of the faces (k ids each) that
// only one face has, once each.
inline std::vector<std::pair<size_t, size_t>> lines_and_boundary(const pelmora::matrix::matrix<unsigned long>& F,
                                                                 size_t k,
                                                                 const pelmora::matrix::matrix<unsigned long>& FL)
{
  std::map<std::pair<size_t, size_t>, int> count;
  for (size_t f = 0; f < static_cast<size_t>(F.size()) / k; ++f)
    for (size_t i = 0; i < k; ++i) {
      const size_t a = F(k * f + i), b = F(k * f + (i + 1) % k);
      ++count[{std::min(a, b), std::max(a, b)}];
    }
  std::map<std::pair<size_t, size_t>, int> lines;
  for (const auto& e : count)
    if (e.second == 1) lines.emplace(e.first, 1);
  for (size_t e = 0; e < static_cast<size_t>(FL.size()) / 2; ++e) {
    const size_t a = FL(2 * e), b = FL(2 * e + 1);
    if (a != b) lines.emplace(std::make_pair(std::min(a, b), std::max(a, b)), 1);
  }
  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& e : lines) out.push_back(e.first);
  return out;
}

}  // namespace recall_detail

struct feature_recall_result {
  size_t samples = 0, kept = 0;
  double recall = 1;  // 1 when the input has no feature line and no boundary
};

// TV (3 x n), TF (3 ids per triangle), TFL (2 ids per feature edge): the
// input; QV, QF (4 ids per quad), QFL: the output. tol: a fraction of the
// input's bounding-box diagonal.
inline feature_recall_result feature_recall(const pelmora::matrix::matrix<double>& TV,
                                            const pelmora::matrix::matrix<unsigned long>& TF,
                                            const pelmora::matrix::matrix<unsigned long>& TFL,
                                            const pelmora::matrix::matrix<double>& QV,
                                            const pelmora::matrix::matrix<unsigned long>& QF,
                                            const pelmora::matrix::matrix<unsigned long>& QFL, double tol)
{
  using recall_detail::lines_and_boundary;
  feature_recall_result r;
  double lo[3], hi[3];
  for (int c = 0; c < 3; ++c) lo[c] = std::numeric_limits<double>::infinity(), hi[c] = -lo[c];
  for (size_t v = 0; v < static_cast<size_t>(TV.size()) / 3; ++v)
    for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], TV(3 * v + c)), hi[c] = std::max(hi[c], TV(3 * v + c));
  double diag = 0;
  for (int c = 0; c < 3; ++c) diag += (hi[c] - lo[c]) * (hi[c] - lo[c]);
  diag = std::sqrt(diag);
  const double step = 0.0005 * diag, reach = tol * diag;
  if (!(reach > 0)) return r;

  // The output's lines in a grid of cells of side reach: a sample need only
  // look at its own cell and the 26 around it.
  const auto out_lines = lines_and_boundary(QF, 4, QFL);
  auto cell = [&](const double* p) {
    std::int64_t key = 0;
    for (int c = 0; c < 3; ++c) key = key * 2097152 + (static_cast<std::int64_t>(std::floor(p[c] / reach)) & 2097151);
    return key;
  };
  std::unordered_map<std::int64_t, std::vector<size_t>> grid;
  for (size_t e = 0; e < out_lines.size(); ++e) {
    const double *a = &QV(3 * out_lines[e].first), *b = &QV(3 * out_lines[e].second);
    double len = 0;
    for (int c = 0; c < 3; ++c) len += (b[c] - a[c]) * (b[c] - a[c]);
    const size_t n = 1 + static_cast<size_t>(std::min(std::sqrt(len) / reach, 1e7));
    for (size_t k = 0; k <= n; ++k) {
      double p[3];
      for (int c = 0; c < 3; ++c) p[c] = a[c] + (b[c] - a[c]) * static_cast<double>(k) / static_cast<double>(n);
      auto& list = grid[cell(p)];
      if (list.empty() || list.back() != e) list.push_back(e);
    }
  }
  auto near = [&](const double* p) {
    const double base[3] = {p[0], p[1], p[2]};
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        for (int k = -1; k <= 1; ++k) {
          const double q[3] = {base[0] + i * reach, base[1] + j * reach, base[2] + k * reach};
          const auto it = grid.find(cell(q));
          if (it == grid.end()) continue;
          for (size_t e : it->second)
            if (tolv::mesh::point_segment_distance(p, &QV(3 * out_lines[e].first), &QV(3 * out_lines[e].second)) <=
                reach)
              return true;
        }
    return false;
  };

  for (const auto& e : lines_and_boundary(TF, 3, TFL)) {
    const double *a = &TV(3 * e.first), *b = &TV(3 * e.second);
    double len = 0;
    for (int c = 0; c < 3; ++c) len += (b[c] - a[c]) * (b[c] - a[c]);
    const size_t n = std::max<size_t>(1, static_cast<size_t>(std::ceil(std::sqrt(len) / step)));
    for (size_t k = 0; k < n; ++k) {
      double p[3];
      const double t = (static_cast<double>(k) + 0.5) / static_cast<double>(n);
      for (int c = 0; c < 3; ++c) p[c] = a[c] + (b[c] - a[c]) * t;
      ++r.samples;
      r.kept += near(p) ? 1 : 0;
    }
  }
  if (r.samples > 0) r.recall = static_cast<double>(r.kept) / static_cast<double>(r.samples);
  return r;
}

}  // namespace tess_test
