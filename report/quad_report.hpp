#pragma once
// Statistics of a quad mesh for the quality report: counts, distinct edges,
// the smallest quad area relative to the mean, the scaled Jacobian with its
// extremes, average, non-positive count and histogram, irregular vertices;
// and the topology tools (Euler characteristic and boundary loops of a mesh
// file).
#include "matrix/matrix.hpp"
#include "mesh/surface_mesh_tolv.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace tolv {
namespace morse {

// Reads a quad mesh file into V (3 x nv) and Q (4 x nq). Every face must have
// four corners and every id must be below nv; otherwise, and when the reader
// fails, prints a line and returns non-zero (Q may then hold anything).
int read_quad_mesh(const std::string& file, pelmora::matrix::matrix<double>& V,
                   pelmora::matrix::matrix<unsigned long>& Q);

// The failure codes of read_quad_mesh.
namespace quad_file_code {
constexpr int unreadable = 1;     // the reader fails
constexpr int bad_vertex_id = 1;  // an id not below nv or a face not of four corners
constexpr int no_quad = 1;        // the file holds no quad
}  // namespace quad_file_code

// Measures the quads Q (4 ids each) over the vertices V (3 doubles each):
// vertex, quad and distinct edge counts; irregular vertices (used by quads,
// and neither interior with four quads nor on the boundary with two); the
// minimum and average scaled Jacobian and the count of quads at or below 0;
// the minimum relative area (see cal_quad_area). The model name and the
// report prefix are not used. Returns 0; 2065 when the scaled Jacobians
// cannot be computed (a quad id not below the vertex count); 2070 when their
// analysis fails; 2080 when the boundary cannot be extracted.
int quad_report(std::string model_name, const pelmora::matrix::matrix<double>& V,
                const pelmora::matrix::matrix<unsigned long>& Q, const std::string& report_prefix,
                std::size_t& verts_num, std::size_t& quads_num, std::size_t& edges_num, std::size_t& irregular_num,
                double& min_sj, double& ave_sj, std::size_t& non_positive_num, double& min_area);

// The same on a quad mesh file read with read_quad_mesh; 2042 when it fails.
int quad_report(std::string model_name, const std::string& quad_file, const std::string& report_prefix,
                std::size_t& verts_num, std::size_t& quads_num, std::size_t& edges_num, std::size_t& irregular_num,
                double& min_sj, double& ave_sj, std::size_t& non_positive_num, double& min_area);

// The failure codes of both forms of quad_report.
namespace quad_report_code {
constexpr int scaled_jacobians = 2065;   // the scaled Jacobians
constexpr int jacobian_analysis = 2070;  // their analysis
constexpr int boundary = 2080;           // the boundary
constexpr int read_quads = 2042;         // the quad mesh file
}  // namespace quad_report_code

// Number of distinct undirected edges of the quads.
std::size_t cal_quad_edge(const pelmora::matrix::matrix<unsigned long>& Q);

// The smallest of the two split areas of every quad (along either diagonal)
// divided by the mean split area: 1 for equal planar quads, -1 without
// quads. Returns 0.
int cal_quad_area(const pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<unsigned long>& Q,
                  double& min_area);

// Minimum (10 for no values), maximum (-1e10 for none), average (NaN for
// none), count of values at or below 0, and a ten-bin histogram in percent
// of all values, bin k covering (k / 10, k / 10 + 0.1]. Prints the count and
// the three values. Returns 0.
int analysis_scaled_jacobian(const std::vector<double>& sj, double& min_sj, double& max_sj, double& ave_sj,
                             std::size_t& non_positive_num, std::vector<double>& histogram);

// Number of boundary loops: chains of faceless half-edges linked by next.
template <typename Mesh>
int cal_bound_loops(const Mesh& mesh)
{
  std::vector<bool> seen(mesh.halfedges_num, false);
  int loops = 0;
  for (std::size_t h = 0; h < mesh.halfedges_num; ++h) {
    if (mesh.halfedge_face[h] != tolv::mesh::INVALID_ID || seen[h]) continue;
    for (std::size_t g = h; g < mesh.halfedges_num && !seen[g]; g = mesh.halfedge_next[g]) seen[g] = true;
    ++loops;
  }
  return loops;
}

// Topology tools: mesh.value (mesh file) and out.value (output file). Writes
// one line "V + F + b - E, b" (b the boundary loops, V the vertices the faces
// use). Returns 0, or 1 with "-- [ ERROR ] can not open file: " and the name
// when the mesh cannot be built or the output cannot be written.
int cal_tri_mesh_topology(boost::property_tree::ptree& pt);
int cal_quad_mesh_topology(boost::property_tree::ptree& pt);

// The failure codes of cal_tri_mesh_topology and cal_quad_mesh_topology.
namespace topology_code {
constexpr int read_mesh = 1;  // no manifold mesh is built from the file
constexpr int write_out = 1;  // out cannot be written
}  // namespace topology_code

}  // namespace morse
}  // namespace tolv
