#pragma once
// Checks of a quad mesh as a user of the remesher would make them: is it a
// valid, hole-free quad mesh, and how good are its quads. Shared by the tests
// of the extraction, the pipeline and the quality report.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geometry/mesh_calculate.hpp"
#include "geometry/mesh_quality.hpp"
#include "matrix/matrix.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/union_find_set.hpp"

namespace tess_test {

struct quad_mesh_report {
  std::string error;  // empty when the mesh is a valid quad mesh
  size_t verts = 0, quads = 0;
  int chi = 0, boundary_loops = 0;
  size_t unused_verts = 0;
  double sj_min = 0, sj_avg = 0;
  size_t inverted = 0;             // scaled Jacobian <= 0
  size_t irregular_interior = 0;   // interior vertices not in four quads
  std::vector<size_t> irregular;   // their ids
  std::string summary() const
  {
    std::ostringstream s;
    s << "#V " << verts << ", #Q " << quads << ", chi " << chi << ", loops " << boundary_loops << ", SJ min "
      << sj_min << " avg " << sj_avg << ", inverted " << inverted << ", irregular interior " << irregular_interior;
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
        r.error = "quad " + std::to_string(q) + " names vertex " + std::to_string(a) + " of " +
                  std::to_string(r.verts);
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
  for (const auto& d : directed) ++undirected[{std::min(d.first.first, d.first.second), std::max(d.first.first, d.first.second)}];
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

  // chi = V - E + F over the used vertices and the quads' own edges (a split
  // into triangles would merge a diagonal with an edge of another quad, as at
  // a vertex of valence two); boundary loops: components of the one-quad edges.
  r.chi = static_cast<int>(r.verts - r.unused_verts) - static_cast<int>(undirected.size()) + static_cast<int>(r.quads);
  tolv::union_find_set loops(r.verts);
  for (const auto& e : undirected)
    if (e.second == 1) loops.set_union(e.first.first, e.first.second);
  std::vector<char> root(r.verts, 0);
  for (size_t v = 0; v < r.verts; ++v)
    if (on_boundary[v] && !root[loops.find(v)]) {
      root[loops.find(v)] = 1;
      ++r.boundary_loops;
    }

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

}  // namespace tess_test
