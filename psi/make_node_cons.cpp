/*
 * Builds a node constraint file from a triangle mesh and two vertex ids. Face sides become
 * directed arcs weighted by Euclidean length, and a shortest-path search runs from node_start. The
 * predecessors are walked back from node_end. Each vertex on that walk gets a cosine of its
 * normalised arc length, and the file pairs variable indices with values. node_cons_file runs the
 * steps in a fixed order: validate options, read the mesh, build the graph, search, walk, write
 * the constraints, then draw the path to VTK. Each failing step returns its own code from
 * node_cons_code.
 */
#include "psi/make_node_cons.hpp"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/graph_alg.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/vec3.hpp"
#include "mesh/write_vtk.hpp"
#include "platform/pelmora/options.hpp"
#include "platform/pelmora/output_file.hpp"

namespace tolv {
namespace morse {
namespace {

double distance(const dmat& V, size_t a, size_t b)
{
  // V holds three coordinates per vertex, stored contiguously, so vertex a starts at offset 3a.
  const double* p = V.data() + 3 * a;
  const double* q = V.data() + 3 * b;
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// One arc a -> b per side of every face, in face order, the first of equal
// arcs kept.
tolv::graph::adj_list face_side_graph(const dmat& V, const idmat& F, size_t nv)
{
  tolv::graph::adj_list graph;
  graph.nodes_num = nv;
  graph.adj_edges.resize(nv);
  const size_t nids = static_cast<size_t>(F.size());
  // room is only a reserve estimate. For example, 30 face ids on 8 vertices gives 30 / 8 + 1 = 4
  // arcs per vertex.
  const size_t room = nv > 0 ? nids / nv + 1 : 0;
  for (auto& arcs : graph.adj_edges) arcs.reserve(room);
  // Ids are taken three at a time. Trailing ids that do not make a full triple are ignored.
  for (size_t f = 0; f + 3 <= nids; f += 3) {
    for (size_t i = 0; i < 3; ++i) {
      const size_t a = F(f + i), b = F(f + (i + 1) % 3);
      // Ids at or above nv are skipped, so they never index adj_edges or V.
      if (a >= nv || b >= nv) continue;
      auto& arcs = graph.adj_edges[a];
      bool known = false;
      // A linear scan of a's existing arcs drops a repeated a -> b, for example from a face listed
      // twice.
      for (const auto& arc : arcs) known = known || arc.target == b;
      if (!known) arcs.push_back({b, distance(V, a, b)});
    }
  }
  return graph;
}

// node_num: an unsigned integer, 10 when absent or not one.
size_t read_node_num(const boost::property_tree::ptree& pt)
{
  try {
    // The default 10 applies when the key is absent. The catch also turns text that is not an
    // unsigned integer into 10.
    return pelmora::option_size(pt, "node_num", 10);
  } catch (const boost::property_tree::ptree_bad_data&) {
    return 10;
  }
}

// A required unsigned option: a missing one throws naming it.
size_t required_size(const boost::property_tree::ptree& pt, const std::string& key)
{
  // The returned string is discarded; the call only serves the missing-key check.
  pelmora::option_string(pt, key);
  return pelmora::option_size(pt, key, 0);
}

bool all_triangles(const idmat& FS)
{
  // FS holds the start offset of each face, so every consecutive difference must be 3. An FS with
  // zero or one entry passes.
  for (long f = 0; f + 1 < FS.size(); ++f)
    if (FS(f + 1) - FS(f) != 3) return false;
  return true;
}

// The options of the program make_node_cons.
struct node_cons_settings {
  std::string in_mesh;
  size_t node_num = 10, node_start = 0, node_end = 0;
  std::string out_cons;
};

node_cons_settings read_node_cons_settings(const boost::property_tree::ptree& pt)
{
  node_cons_settings s;
  s.in_mesh = pelmora::option_string(pt, "in_mesh");
  s.node_num = read_node_num(pt);
  s.node_start = required_size(pt, "node_start");
  s.node_end = required_size(pt, "node_end");
  s.out_cons = pelmora::option_string(pt, "out_cons");
  return s;
}

// The program on its settings.
int node_cons_file(const node_cons_settings& settings)
{
  const std::string& in_mesh = settings.in_mesh;
  const size_t N = settings.node_num, start = settings.node_start, end = settings.node_end;
  const std::string& out_cons = settings.out_cons;
  std::cout << "-- node num: " << N << std::endl;
  std::cout << "-- node start and end : " << start << " -> " << end << std::endl;

  // N - 1 is computed in size_t for the cosine, so N = 0 would wrap around to a huge factor.
  if (N < 1) {
    std::cerr << "-- [ ERROR ] node_num must be at least 1." << std::endl;
    return node_cons_code::options;
  }

  dmat V;
  idmat F, FS;
  if (tolv::io::mesh_reader::read(in_mesh, V, F, FS) != 0) return node_cons_code::read_mesh;
  if (!all_triangles(FS)) {
    std::cerr << "-- [ ERROR ] " << in_mesh << " is not a triangle mesh." << std::endl;
    return node_cons_code::read_mesh;
  }
  // The vertex count is derived from the coordinate count, three per vertex.
  const size_t nv = static_cast<size_t>(V.size()) / 3;
  if (start >= nv || end >= nv) {
    std::cerr << "-- [ ERROR ] node start " << start << " or end " << end << " is not a vertex of the mesh (" << nv
              << " vertices)." << std::endl;
    return node_cons_code::vertex_range;
  }
  if (start == end) {
    std::cerr << "-- [ ERROR ] node start and end are the same vertex " << start << ": the path has no length."
              << std::endl;
    return node_cons_code::no_path;
  }

  const tolv::graph::adj_list graph = face_side_graph(V, F, nv);
  std::vector<double> dist(nv, 0.0);
  std::vector<size_t> prev(nv, 0);
  if (tolv::graph::fast_shortest_path_alg(graph, std::vector<size_t>(nv, 0), start, dist, prev) != 0)
    return node_cons_code::shortest_path;
  // The negated comparison treats both a distance of DBL_MAX or above and a NaN as unreached.
  if (!(dist[end] < DBL_MAX)) {
    std::cerr << "-- [ ERROR ] vertex " << end << " cannot be reached from vertex " << start
              << " along the sides of the faces." << std::endl;
    return node_cons_code::shortest_path;
  }

  // From the end back to the start: every vertex on the way was reached, so
  // its predecessor is set, and the walk takes fewer than nv steps.
  std::vector<size_t> path;
  // The size bound caps the walk at nv steps even if the predecessors were to form a loop.
  for (size_t v = end; v != start && path.size() < nv; v = prev[v]) path.push_back(v);
  path.push_back(start);
  const size_t n = path.size();

  std::vector<double> s(n, 0.0);
  // s is the cumulative length from the end vertex. Side lengths 1 and 2 give s = 0, 1, 3 and L =
  // 3.
  for (size_t i = 1; i < n; ++i) s[i] = s[i - 1] + distance(V, path[i], path[i - 1]);
  const double L = s[n - 1];
  // If the walk stopped at its size bound, pushing the start makes n = nv + 1, which is caught by
  // n > nv. L is 0 when all path vertices coincide.
  if (n > nv || !(L > 0.0) || !std::isfinite(L)) {
    std::cerr << "-- [ ERROR ] the path from vertex " << start << " to vertex " << end << " has no usable length (" << L
              << "): its vertices coincide." << std::endl;
    return node_cons_code::no_path;
  }
  pelmora::matrix::matrix<double> values(1, static_cast<long>(n));
  for (size_t i = 0; i < n; ++i) {
    std::cout << path[i] << " ";
    // With N = 3 and L = 3, s = 0 gives cos 0 = 1, s = 1.5 gives cos pi = -1, and s = 3 gives cos
    // 2 pi = 1. That is N - 1 half-swings in total.
    values(i) = std::cos(((s[i] / L) * static_cast<double>(N - 1)) * pi);
  }
  std::cout << std::endl;

  {
    pelmora::output_file out(out_cons);
    if (!out) {
      std::cout << "-- [ ERROR ] cannot open file: " << out_cons << std::endl;
      return node_cons_code::write_cons;
    }
    // The first line is the entry count: two entries per path vertex.
    out << 2 * n << "\n";
    for (size_t i = 0; i < n; ++i) {
      // Variable 4v is component 0 of vertex v, and 4v + 3 is component 3. This follows the
      // four-variables-per-vertex layout.
      out << 4 * path[i] << " " << values(i) << "\n";
      out << 4 * path[i] + 3 << " 0\n";
    }
    // Checking again after close catches errors that only show up when buffered output is flushed.
    out.close();
    if (!out) {
      std::cout << "-- [ ERROR ] cannot write file: " << out_cons << std::endl;
      return node_cons_code::write_cons;
    }
  }
  std::cout << "-- write node constraints into file: " << out_cons << std::endl;

  pelmora::matrix::matrix<double> points(3, static_cast<long>(n));
  pelmora::matrix::matrix<size_t> segments(2, static_cast<long>(n - 1));
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < 3; ++k) points(k, i) = V(k, path[i]);
  for (size_t i = 0; i + 1 < n; ++i) {
    segments(0, i) = i;
    segments(1, i) = i + 1;
  }
  // The suffix is appended straight to out_cons, with no separator.
  const std::string vtk = out_cons + "cc.vtk";
  if (tolv::io::draw_vert_value_to_vtk_with_line(vtk, values, points, segments) != 0) return node_cons_code::write_vtk;
  std::cout << "-- write vtk file to " << vtk << std::endl;
  return 0;
}

}  // namespace

int make_node_cons(boost::property_tree::ptree& pt) { return node_cons_file(read_node_cons_settings(pt)); }

}  // namespace morse
}  // namespace tolv
