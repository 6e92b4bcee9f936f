#pragma once
// Checks of a quad mesh as a user of the remesher would make them: is it a
// valid, hole-free quad mesh, and how good are its quads. Shared by the tests
// of the extraction, the pipeline and the quality report.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/singularity.hpp"
#include "mesh/mesh_types.hpp"
#include "geometry/mesh_calculate.hpp"
#include "geometry/mesh_quality.hpp"
#include "geometry/segment_grid.hpp"
#include "matrix/matrix.hpp"
#include "mesh/mesh_reader_tolv.hpp"

namespace tess_test {

struct quad_mesh_report {
  std::string error;  // empty when the mesh is a valid quad mesh
  size_t verts = 0, quads = 0;
  int chi = 0, boundary_loops = 0;
  size_t unused_verts = 0;
  double sj_min = 0, sj_avg = 0;
  size_t inverted = 0;            // scaled Jacobian <= 0
  size_t irregular_interior = 0;  // interior vertices not in four quads
  std::vector<size_t> irregular;  // their ids
  std::string summary() const
  {
    std::ostringstream s;
    s << "#V " << verts << ", #Q " << quads << ", chi " << chi << ", loops " << boundary_loops << ", SJ min " << sj_min
      << " avg " << sj_avg << ", inverted " << inverted << ", irregular interior " << irregular_interior;
    return s.str();
  }
};

// V: 3 x n coordinates (any shape of 3n values); Q: four ids per quad.
inline quad_mesh_report check_quad_mesh(const pelmora::matrix::matrix<double>& V,
                                        const pelmora::matrix::matrix<unsigned long>& Q)
{
  quad_mesh_report r;
  r.verts = static_cast<size_t>(V.size()) / 3;
  r.quads = static_cast<size_t>(Q.size()) / 4;
  if (Q.size() % 4 != 0) {
    r.error = "the face list is not a multiple of four";
    return r;
  }
  std::vector<size_t> uses(r.verts, 0);
  std::map<std::pair<size_t, size_t>, size_t> directed;  // directed side -> count
  for (size_t q = 0; q < r.quads; ++q) {
    for (size_t i = 0; i < 4; ++i) {
      const size_t a = Q(4 * q + i), b = Q(4 * q + (i + 1) % 4);
      if (a >= r.verts) {
        r.error = "quad " + std::to_string(q) + " names vertex " + std::to_string(a) + " of " + std::to_string(r.verts);
        return r;
      }
      for (size_t j = i + 1; j < 4; ++j)
        if (Q(4 * q + j) == a) {
          r.error = "quad " + std::to_string(q) + " repeats vertex " + std::to_string(a);
          return r;
        }
      ++uses[a];
      if (++directed[{a, b}] > 1) {
        r.error = "side (" + std::to_string(a) + ", " + std::to_string(b) + ") is run twice in one direction";
        return r;
      }
    }
  }
  std::map<std::pair<size_t, size_t>, size_t> undirected;
  for (const auto& d : directed)
    ++undirected[{std::min(d.first.first, d.first.second), std::max(d.first.first, d.first.second)}];
  std::vector<char> on_boundary(r.verts, 0);
  for (const auto& e : undirected) {
    if (e.second > 2) {
      r.error = "edge (" + std::to_string(e.first.first) + ", " + std::to_string(e.first.second) + ") is in " +
                std::to_string(e.second) + " quads";
      return r;
    }
    if (e.second == 1) on_boundary[e.first.first] = on_boundary[e.first.second] = 1;
  }
  r.unused_verts = static_cast<size_t>(std::count(uses.begin(), uses.end(), 0));

  // chi and boundary loops over the quads' own edges (a split into triangles
  // would merge a diagonal with an edge of another quad).
  tolv::mesh::cal_mesh_Euler_charac(Q, 4, r.chi, r.boundary_loops);

  std::vector<double> sj;
  tolv::mesh::cal_quad_mesh_sj(V, Q, sj);
  if (!sj.empty()) {
    r.sj_min = *std::min_element(sj.begin(), sj.end());
    double sum = 0;
    for (double s : sj) sum += s;
    r.sj_avg = sum / static_cast<double>(sj.size());
    r.inverted = static_cast<size_t>(std::count_if(sj.begin(), sj.end(), [](double s) { return !(s > 0); }));
  }
  for (size_t v = 0; v < r.verts; ++v)
    if (uses[v] > 0 && !on_boundary[v] && uses[v] != 4) r.irregular.push_back(v);
  r.irregular_interior = r.irregular.size();
  return r;
}

// The same for a quad mesh file; error says so when it cannot be read or
// holds a face that is not a quad.
inline quad_mesh_report check_quad_mesh_file(const std::string& path, pelmora::matrix::matrix<double>* V_out = nullptr,
                                             pelmora::matrix::matrix<unsigned long>* Q_out = nullptr)
{
  pelmora::matrix::matrix<double> V;
  pelmora::matrix::matrix<unsigned long> F, FS;
  quad_mesh_report r;
  if (tolv::io::mesh_reader::read(path, V, F, FS) != 0) {
    r.error = "cannot read " + path;
    return r;
  }
  for (size_t f = 0; f + 1 < static_cast<size_t>(FS.size()); ++f)
    if (FS(f + 1) - FS(f) != 4) {
      r.error = "face " + std::to_string(f) + " has " + std::to_string(FS(f + 1) - FS(f)) + " corners";
      return r;
    }
  r = check_quad_mesh(V, F);
  if (V_out) *V_out = V;
  if (Q_out) *Q_out = F;
  return r;
}

// Mean length of the quads' sides (each side once per quad that runs it).
inline double mean_quad_edge_length(const pelmora::matrix::matrix<double>& V,
                                    const pelmora::matrix::matrix<unsigned long>& Q)
{
  double sum = 0;
  const size_t n = static_cast<size_t>(Q.size());
  for (size_t i = 0; i < n; ++i) {
    const size_t a = Q(i), b = Q(i - i % 4 + (i + 1) % 4);
    sum += std::sqrt((V(3 * a) - V(3 * b)) * (V(3 * a) - V(3 * b)) +
                     (V(3 * a + 1) - V(3 * b + 1)) * (V(3 * a + 1) - V(3 * b + 1)) +
                     (V(3 * a + 2) - V(3 * b + 2)) * (V(3 * a + 2) - V(3 * b + 2)));
  }
  return n ? sum / static_cast<double>(n) : 0.0;
}

// Singular type of every vertex of a face frame field (6 x nf), in quarter
// turns modulo 4 (1 and 3: a quarter turn either way, 2: a half turn): the
// jump types of the non-orthogonal frames, then the vertex types with boundary
// vertices regular. Feature edges do not change which vertices are singular.
inline pelmora::matrix::matrix<size_t> singular_types(const tolv::tri_mesh& mesh,
                                                      const pelmora::matrix::matrix<double>& frames)
{
  pelmora::matrix::matrix<double> N;
  tolv::mesh::calculate_face_normal(mesh, N);
  pelmora::matrix::matrix<size_t> J, types;
  if (tolv::surf_frame::calculate_edges_jump_type_of_nonortho_frame(mesh, N, std::vector<char>(mesh.edges_num, 'o'),
                                                                    frames, J) != 0 ||
      tolv::surf_frame::calculate_verts_type_considering_boundary(mesh, J, types) != 0)
    return pelmora::matrix::matrix<size_t>();
  return types;
}

// Ids of the singular vertices of a face frame field.
inline std::vector<size_t> singular_vertices(const tolv::tri_mesh& mesh, const pelmora::matrix::matrix<double>& frames)
{
  const pelmora::matrix::matrix<size_t> types = singular_types(mesh, frames);
  std::vector<size_t> sings;
  for (size_t v = 0; v < static_cast<size_t>(types.size()); ++v)
    if (types(v) != 0) sings.push_back(v);
  return sings;
}

// Points (3 per entry) by their squared distance to a query, over a grid of
// cubic cells: near-linear counting of "is there a point within r".
class point_grid {
 public:
  point_grid(const std::vector<double>& points, double cell) : cell_(cell > 0 ? cell : 1.0), points_(points)
  {
    for (size_t i = 0; i + 2 < points_.size(); i += 3) cells_[key(&points_[i])].push_back(i / 3);
  }
  bool any_within(const double* p, double r) const
  {
    const long reach = static_cast<long>(std::ceil(r / cell_));
    const std::array<long, 3> c = key(p);
    for (long dx = -reach; dx <= reach; ++dx)
      for (long dy = -reach; dy <= reach; ++dy)
        for (long dz = -reach; dz <= reach; ++dz) {
          const auto it = cells_.find({c[0] + dx, c[1] + dy, c[2] + dz});
          if (it == cells_.end()) continue;
          for (size_t i : it->second) {
            const double* q = &points_[3 * i];
            const double d2 =
                (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
            if (d2 <= r * r) return true;
          }
        }
    return false;
  }

 private:
  std::array<long, 3> key(const double* p) const
  {
    return {static_cast<long>(std::floor(p[0] / cell_)), static_cast<long>(std::floor(p[1] / cell_)),
            static_cast<long>(std::floor(p[2] / cell_))};
  }
  double cell_;
  std::vector<double> points_;
  std::map<std::array<long, 3>, std::vector<size_t>> cells_;
};

// Coordinates of the given vertices of a 3n-value vertex list.
inline std::vector<double> gather_points(const pelmora::matrix::matrix<double>& V, const std::vector<size_t>& ids)
{
  std::vector<double> p;
  p.reserve(3 * ids.size());
  for (size_t v : ids) p.insert(p.end(), {V(3 * v), V(3 * v + 1), V(3 * v + 2)});
  return p;
}

// How many of the points `from` have none of the points `to` within r.
inline size_t count_farther_than(const std::vector<double>& from, const std::vector<double>& to, double r)
{
  const point_grid grid(to, r);
  size_t far = 0;
  for (size_t i = 0; i + 2 < from.size(); i += 3)
    if (!grid.any_within(&from[i], r)) ++far;
  return far;
}

// Feature lines as segments: V holds 3n values, E vertex-id pairs.
struct segment_set {
  std::vector<double> ends;  // 6 values per segment
  size_t size() const { return ends.size() / 6; }
};

inline segment_set feature_segments(const pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<size_t>& E)
{
  segment_set s;
  for (size_t i = 0; i + 1 < static_cast<size_t>(E.size()); i += 2)
    for (size_t v : {E(i), E(i + 1)}) s.ends.insert(s.ends.end(), {V(3 * v), V(3 * v + 1), V(3 * v + 2)});
  return s;
}

// Largest distance from points sampled along the segments of `from` (ends and
// `samples` - 1 inner points each) to the segments of `to`; infinity when
// `to` is empty and `from` is not. Brute force over the pairs: meant for the
// feature lines of test inputs (a few thousand segments).
inline double directed_segment_distance(const segment_set& from, const segment_set& to, size_t samples = 4)
{
  double worst = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    const double* a = &from.ends[6 * i];
    for (size_t k = 0; k <= samples; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(samples);
      const double p[3] = {a[0] + t * (a[3] - a[0]), a[1] + t * (a[4] - a[1]), a[2] + t * (a[5] - a[2])};
      double best = HUGE_VAL;
      for (size_t j = 0; j < to.size() && best > 0; ++j)
        best = std::min(best, tolv::mesh::point_segment_distance(p, &to.ends[6 * j], &to.ends[6 * j + 3]));
      worst = std::max(worst, best);
    }
  }
  return worst;
}

// Distance of output feature lines to input ones: `onto` is how far output
// segments stray from the input lines (every output feature edge should lie
// on one), `symmetric` also how much of the input lines the output misses.
struct feature_distance {
  double onto = 0, symmetric = 0;
};

inline feature_distance feature_line_distance(const segment_set& out, const segment_set& in)
{
  feature_distance d;
  d.onto = directed_segment_distance(out, in);
  d.symmetric = std::max(d.onto, directed_segment_distance(in, out));
  return d;
}

}  // namespace tess_test
