/*
 * Measures how far apart two meshes' feature lines lie. cal_hausdorff_fl keeps each side's feature
 * pairs whose ids fit its vertex matrix, then runs one_way twice with the roles swapped: the
 * feature vertices of one side against the segments of the other. one_way keeps, per point, the
 * nearest point-segment distance in an OpenMP loop where each iteration writes only its own slot,
 * and returns the largest. reassign_tri_fl separately rebuilds a feature list from mesh edges plus
 * boundary edges.
 */
#include "report/hausdorff_fl.hpp"
#include "matrix/tolerances.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <set>
#include <utility>

namespace tolv {
namespace morse {

namespace {

// The feature pairs whose two ids are below nv, as a flat list; dropped pairs
// are counted.
std::vector<std::size_t> pairs_in_range(const idmat& FL, std::size_t nv, std::size_t& dropped)
{
  std::vector<std::size_t> pairs;
  pairs.reserve(static_cast<std::size_t>(FL.size()));
  // Reads FL as a flat list where ids 2k and 2k+1 form pair k, and an odd last id is ignored.
  // Example: with nv = 4, the pairs (0,3),(2,5) keep (0,3) and count one drop.
  for (long i = 0; i + 1 < FL.size(); i += 2) {
    if (FL(i) < nv && FL(i + 1) < nv) {
      pairs.push_back(FL(i));
      pairs.push_back(FL(i + 1));
    } else {
      ++dropped;
    }
  }
  return pairs;
}

// Distinct ids of a flat pair list, ascending.
std::vector<std::size_t> distinct_ids(std::vector<std::size_t> ids)
{
  std::sort(ids.begin(), ids.end());
  // A vertex shared by several feature edges is measured once.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

double distance(const double* p, const double* q)
{
  const double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

double one_way(const dmat& SV, const std::vector<std::size_t>& pairs, const dmat& PV,
               const std::vector<std::size_t>& points)
{
  if (pairs.empty() || points.empty()) return -1;
  // Segment ends copied side by side (a then b), so the inner loop reads
  // memory in order.
  const std::size_t ns = pairs.size() / 2;
  std::vector<double> seg(6 * ns);
  for (std::size_t s = 0; s < ns; ++s)
    for (int k = 0; k < 3; ++k) {
      seg[6 * s + k] = SV(static_cast<long>(3 * pairs[2 * s] + k));
      seg[6 * s + 3 + k] = SV(static_cast<long>(3 * pairs[2 * s + 1] + k));
    }
  const long np = static_cast<long>(points.size());
  std::vector<double> nearest(points.size(), std::numeric_limits<double>::max());
#pragma omp parallel for schedule(static)
  for (long i = 0; i < np; ++i) {
    const double* pp = PV.data() + 3 * points[static_cast<std::size_t>(i)];
    const double p[3] = {pp[0], pp[1], pp[2]};
    double best = nearest[static_cast<std::size_t>(i)];
    for (std::size_t s = 0; s < ns; ++s) {
      const double* a = &seg[6 * s];
      const double* b = a + 3;
      const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const double L = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
      double d;
      if (L > tolv::round_off_tolerance) {
        // t places the projection of p on the line ab, with 0 at a and 1 at b; outside [0,1] the
        // closer end is nearest.
        const double t = ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1] + (p[2] - a[2]) * ab[2]) / L;
        if (t > 1) {
          d = distance(p, b);
        } else if (t < 0) {
          d = distance(p, a);
        } else {
          // t b - (t - 1) a equals a + t (b - a). Example: a = (0,0,0), b = (2,0,0), p = (1,1,0)
          // give t = 0.5, foot (1,0,0), d = 1.
          const double foot[3] = {t * b[0] - (t - 1) * a[0], t * b[1] - (t - 1) * a[1], t * b[2] - (t - 1) * a[2]};
          d = distance(p, foot);
        }
      } else {
        // A segment whose squared length is within round-off is treated as a point, and the
        // smaller end distance is taken.
        d = std::min(distance(p, b), distance(p, a));
      }
      best = std::min(best, d);
    }
    nearest[static_cast<std::size_t>(i)] = best;
  }
  return *std::max_element(nearest.begin(), nearest.end());
}

}  // namespace

double lines_single_direction_distance(const dmat& SV, const idmat& E, const dmat& PV,
                                       const std::vector<std::size_t>& points)
{
  // E's ids in its iterator order, cut to an even count; consecutive ids form one segment, and no
  // range check happens here.
  std::vector<std::size_t> pairs(E.begin(), E.begin() + (E.size() / 2) * 2);
  return one_way(SV, pairs, PV, points);
}

double cal_hausdorff_fl(const dmat& TV, const idmat& TFL, const dmat& QV, const idmat& QFL)
{
  if (TFL.size() == 0 || QFL.size() == 0) return -1;
  std::size_t dropped = 0;
  // Both calls add to the same dropped counter, so the warning totals both sides.
  const std::vector<std::size_t> tri_pairs = pairs_in_range(TFL, static_cast<std::size_t>(TV.size() / 3), dropped);
  const std::vector<std::size_t> quad_pairs = pairs_in_range(QFL, static_cast<std::size_t>(QV.size() / 3), dropped);
  if (dropped > 0)
    std::cerr << "-- [ WARNING ] " << dropped << " feature edges name a vertex beyond their mesh; they are dropped."
              << std::endl;
  // A side left empty after filtering makes its one_way call return -1.
  const double d1 = one_way(QV, quad_pairs, TV, distinct_ids(tri_pairs));
  const double d2 = one_way(TV, tri_pairs, QV, distinct_ids(quad_pairs));
  std::cout << "-- TRI fl to QUAD fl : " << d1 << std::endl;
  std::cout << "-- QUAD fl to TRI fl : " << d2 << std::endl;
  if (d1 < 0 || d2 < 0) return -1;
  return std::max(d1, d2);
}

int reassign_tri_fl(const tolv::tri_mesh& mesh, idmat& FL)
{
  std::set<std::pair<std::size_t, std::size_t>> edges;
  // Only pairs naming an existing mesh edge survive, and others are skipped silently. Storing
  // (min, max) lets the set merge (a,b) with (b,a).
  for (long i = 0; i + 1 < FL.size(); i += 2) {
    const std::size_t a = FL(i), b = FL(i + 1);
    if (a >= mesh.verts_num || b >= mesh.verts_num) continue;
    if (mesh.adj_verts_edge(a, b) == tolv::mesh::INVALID_ID) continue;
    edges.emplace(std::min(a, b), std::max(a, b));
  }
  for (std::size_t e = 0; e < mesh.edges_num; ++e) {
    // Edge e owns halfedges 2e and 2e+1; an edge with a face on both sides is interior and
    // skipped, so only boundary edges are added.
    if (mesh.halfedge_face[2 * e] != tolv::mesh::INVALID_ID && mesh.halfedge_face[2 * e + 1] != tolv::mesh::INVALID_ID)
      continue;
    const std::size_t a = mesh.halfedge_target[2 * e], b = mesh.halfedge_target[2 * e + 1];
    edges.emplace(std::min(a, b), std::max(a, b));
  }
  // The set iterates in (first, second) order, so the columns come out sorted, each edge once.
  FL.resize(2, static_cast<long>(edges.size()));
  long c = 0;
  for (const auto& e : edges) {
    FL(0, c) = e.first;
    FL(1, c) = e.second;
    ++c;
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
