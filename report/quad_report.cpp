/*
 * Computes the quad-mesh statistics for the report and the tools that give the topology of a mesh
 * file. read_quad_mesh checks that a file holds only quads with in-range ids and reshapes Q to 4 ×
 * nq. The file form of quad_report reads with it and hands over to the matrix form. The matrix
 * form checks the ids, then counts distinct edges, the relative smallest area, the scaled
 * Jacobians with their analysis, and the irregular vertices from quad valences and the boundary.
 * mesh_topology builds a manifold mesh of 3- or 4-sided faces, rejects bad vertex fans, and writes
 * the Euler characteristic with the boundary loops capped, together with the loop count.
 */
#include "report/quad_report.hpp"

#include "geometry/mesh_calculate.hpp"
#include "geometry/mesh_quality.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/vec3.hpp"
#include "platform/pelmora/options.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <utility>
#include "platform/pelmora/output_file.hpp"

namespace tolv {
namespace morse {

int read_quad_mesh(const std::string& file, dmat& V, idmat& Q)
{
  idmat face_start;
  // face_start gives the offset of each face in Q. Consecutive offsets must differ by 4 for every
  // face to have four corners.
  if (tolv::io::mesh_reader::read(file, V, Q, face_start)) return quad_file_code::unreadable;
  const std::size_t nv = static_cast<std::size_t>(V.size() / 3);
  bool valid = Q.size() % 4 == 0;
  for (long f = 0; valid && f + 1 < face_start.size(); ++f) valid = face_start(f + 1) - face_start(f) == 4;
  for (long i = 0; valid && i < Q.size(); ++i) valid = Q(i) < nv;
  if (!valid) {
    std::cerr << "-- [ ERROR ] not valid quad mesh: " << file << std::endl;
    return quad_file_code::bad_vertex_id;
  }
  // No quad: no statistic is defined (the averages would be 0 / 0).
  if (Q.size() == 0) {
    std::cerr << "-- [ ERROR ] not valid quad mesh: " << file << " holds no quad." << std::endl;
    return quad_file_code::no_quad;
  }
  // The reshape comes only after validation. A failed read may leave Q in any shape.
  Q.resize(4, Q.size() / 4);
  return 0;
}

// Each edge is stored as (smaller id, larger id), so both directions of a shared edge compare
// equal and unique drops one copy. Two quads sharing one edge give 8 entries and 7 edges.
std::size_t cal_quad_edge(const idmat& Q)
{
  const long nq = Q.size() / 4;
  std::vector<std::pair<unsigned long, unsigned long>> edges;
  edges.reserve(static_cast<std::size_t>(4 * nq));
  for (long q = 0; q < nq; ++q)
    for (long i = 0; i < 4; ++i) {
      const unsigned long a = Q(4 * q + i), b = Q(4 * q + (i + 1) % 4);
      edges.emplace_back(std::min(a, b), std::max(a, b));
    }
  std::sort(edges.begin(), edges.end());
  return static_cast<std::size_t>(std::unique(edges.begin(), edges.end()) - edges.begin());
}

namespace {

// Half the length of (a - o) x (b - o).
double half_cross(const double* o, const double* a, const double* b)
{
  const double u[3] = {a[0] - o[0], a[1] - o[1], a[2] - o[2]};
  const double w[3] = {b[0] - o[0], b[1] - o[1], b[2] - o[2]};
  double c[3];
  tolv::mesh::vec3::cross(u, w, c);
  return 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

}  // namespace

int cal_quad_area(const dmat& V, const idmat& Q, double& min_area)
{
  const long nq = Q.size() / 4;
  min_area = std::numeric_limits<double>::max();
  if (nq == 0) {
    min_area = -1;
    return 0;
  }
  double sum = 0;
  for (long q = 0; q < nq; ++q) {
    const double* p0 = V.data() + 3 * Q(4 * q);
    const double* p1 = V.data() + 3 * Q(4 * q + 1);
    const double* p2 = V.data() + 3 * Q(4 * q + 2);
    const double* p3 = V.data() + 3 * Q(4 * q + 3);
    // a splits the quad along diagonal p0–p2 and b along p1–p3. For a planar convex quad both
    // equal its area.
    const double a = half_cross(p1, p0, p2) + half_cross(p3, p2, p0);
    const double b = half_cross(p0, p3, p1) + half_cross(p2, p1, p3);
    min_area = std::min(b, std::min(a, min_area));
    sum += a + b;
  }
  // sum holds both splits of each quad, so sum / (2·nq) is the mean split area. Planar quads of
  // areas 1 and 3 give min 1, sum 8 and mean 2, so min_area is 0.5.
  min_area /= sum / (2.0 * static_cast<double>(nq));
  return 0;
}

int analysis_scaled_jacobian(const std::vector<double>& sj, double& min_sj, double& max_sj, double& ave_sj,
                             std::size_t& non_positive_num, std::vector<double>& histogram)
{
  // Each value is tested against all ten half-open bins (lo, hi]. A value at or below 0 or above 1
  // falls into no bin but still counts in n, so the percentages may total less than 100.
  histogram.assign(10, 0.0);
  min_sj = 10;
  max_sj = -1e10;
  non_positive_num = 0;
  double sum = 0;
  for (const double e : sj) {
    for (int k = 0; k < 10; ++k) {
      const double lo = k == 5 ? 0.5 : k / 10.0;
      const double hi = k / 10.0 + 0.1;
      if (lo < e && e <= hi) histogram[k] += 1;
    }
    if (e <= 0) ++non_positive_num;
    min_sj = std::min(e, min_sj);
    if (e > max_sj) max_sj = e;
    sum += e;
  }
  const double n = static_cast<double>(sj.size());
  // An empty sj makes n 0, so ave_sj and every bin become NaN.
  ave_sj = sum / n;
  for (double& bin : histogram) bin = bin / n * 100;
  std::cout << "-- negative scaled jacobian is " << non_positive_num << std::endl;
  std::cout << "-- minimum scaled jacobian is  " << min_sj << std::endl;
  std::cout << "-- average scaled jacobian is  " << ave_sj << std::endl;
  std::cout << "-- maximum scaled jacobian is  " << max_sj << std::endl;
  return 0;
}

int quad_report(std::string, const dmat& V, const idmat& Q, const std::string&, std::size_t& verts_num,
                std::size_t& quads_num, std::size_t& edges_num, std::size_t& irregular_num, double& min_sj,
                double& ave_sj, std::size_t& non_positive_num, double& min_area)
{
  verts_num = static_cast<std::size_t>(V.size() / 3);
  quads_num = static_cast<std::size_t>(Q.size() / 4);
  // The ids are checked before anything else because they index V.data() in cal_quad_area and the
  // valence vector below. An out-of-range id would read or write outside them.
  const long nid = static_cast<long>(4 * quads_num);
  for (long i = 0; i < nid; ++i)
    if (Q(i) >= verts_num) {
      std::cerr << "-- [ ERROR ] quad vertex id " << Q(i) << " is not below the vertex count " << verts_num << "."
                << std::endl;
      return quad_report_code::scaled_jacobians;
    }
  edges_num = cal_quad_edge(Q);
  cal_quad_area(V, Q, min_area);

  std::vector<double> sj(quads_num, 0.0);
  // sj is sized to the quad count beforehand, one value per quad.
  if (tolv::mesh::cal_quad_mesh_sj(V, Q, sj)) return quad_report_code::scaled_jacobians;
  double max_sj = 0;
  std::vector<double> histogram;
  if (analysis_scaled_jacobian(sj, min_sj, max_sj, ave_sj, non_positive_num, histogram))
    return quad_report_code::jacobian_analysis;

  irregular_num = 0;
  idmat boundary;
  if (tolv::mesh::extract_regular_surfmesh_boundary(Q, 4, boundary)) return quad_report_code::boundary;
  // Quads per vertex, plus 2 for a boundary vertex: 4 is regular inside and
  // on the boundary alike.
  std::vector<std::uint64_t> valence(verts_num, 0);
  // Ids in boundary are used directly as vertex indices. A corner vertex touching one boundary
  // quad gets 1 + 2 = 3 and is counted as irregular. Vertices no quad uses keep valence 0 and are
  // skipped.
  for (long i = 0; i < nid; ++i) ++valence[Q(i)];
  std::vector<bool> on_boundary(verts_num, false);
  for (const unsigned long v : boundary) on_boundary[v] = true;
  for (std::size_t v = 0; v < verts_num; ++v) {
    if (on_boundary[v]) valence[v] += 2;
    if (valence[v] != 0 && valence[v] != 4) ++irregular_num;
  }
  return 0;
}

int quad_report(std::string model_name, const std::string& quad_file, const std::string& report_prefix,
                std::size_t& verts_num, std::size_t& quads_num, std::size_t& edges_num, std::size_t& irregular_num,
                double& min_sj, double& ave_sj, std::size_t& non_positive_num, double& min_area)
{
  dmat V;
  idmat Q;
  if (read_quad_mesh(quad_file, V, Q)) return quad_report_code::read_quads;
  return quad_report(model_name, V, Q, report_prefix, verts_num, quads_num, edges_num, irregular_num, min_sj, ave_sj,
                     non_positive_num, min_area);
}

namespace {

// The options of both topology programs: the mesh file and the output file.
struct topology_files {
  std::string mesh, out;
};

topology_files read_topology_files(const boost::property_tree::ptree& pt)
{
  topology_files files;
  files.mesh = pelmora::option_string(pt, "mesh");
  files.out = pelmora::option_string(pt, "out");
  return files;
}

template <typename Mesh>
int mesh_topology(const topology_files& files, int sides)
{
  const std::string& mesh_file = files.mesh;
  const std::string& out_file = files.out;
  // The mesh builder names why a file is no manifold mesh of this face size;
  // a vertex where several closed fans meet is named as well: V + F - E
  // would count such a surface as another one.
  const auto mesh = tolv::mesh::create_mesh<Mesh>(mesh_file);
  if (!mesh) {
    std::cerr << "-- [ ERROR ] " << mesh_file << ": no manifold mesh of " << sides
              << "-sided faces is built from it (the reason is above); its topology is not computed." << std::endl;
    return topology_code::read_mesh;
  }
  // A non-zero result from either fan check ends the run with the same read_mesh code as a failed
  // build.
  if (tolv::mesh::check_vertex_fans(*mesh) != 0 || tolv::mesh::check_open_fans(*mesh) != 0)
    return topology_code::read_mesh;
  // Vertices that the faces use (a file may list unused ones).
  std::vector<bool> used(mesh->verts_num, false);
  std::size_t verts_used = 0;
  for (const unsigned long v : *mesh->faces)
    if (!used[v]) {
      used[v] = true;
      ++verts_used;
    }
  const int loops = cal_bound_loops(*mesh);
  pelmora::output_file out(out_file);
  if (!out) {
    std::cerr << "-- [ ERROR ] can not open file: " << out_file << std::endl;
    return topology_code::write_out;
  }
  // Counting the boundary loops caps each hole with a face. A single triangle gives 3 + 1 + 1 − 3
  // = 2, so the line written is "2, 1".
  const auto chi =
      static_cast<std::int32_t>(verts_used + mesh->faces_num + static_cast<std::size_t>(loops) - mesh->edges_num);
  out << chi << ", " << loops << std::endl;
  return 0;
}

}  // namespace

int cal_tri_mesh_topology(boost::property_tree::ptree& pt)
{
  // The template argument picks triangles, and 3 only feeds the error message.
  return mesh_topology<tolv::mesh::s_polygon_mesh<3, 'T'>>(read_topology_files(pt), 3);
}

int cal_quad_mesh_topology(boost::property_tree::ptree& pt)
{
  return mesh_topology<tolv::mesh::s_polygon_mesh<4, 'Q'>>(read_topology_files(pt), 4);
}

}  // namespace morse
}  // namespace tolv
