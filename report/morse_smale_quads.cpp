/*
 * Runs the Morse-Smale quad extraction on a triangle mesh with one scalar per vertex, then writes
 * the quads, their feature edges and a VTK view of those edges. morse_smale_quads reads the
 * options into settings and passes them, with the tree itself, to morse_smale_files. That function
 * loads the scalar, mesh and feature lines, calls extract_MSC and then extract_quad_fl on its
 * quads, and writes three files in turn. It stops with its own code at the first step that fails.
 * The quads keep the triangle mesh's vertex ids, so the written quad mesh reuses the triangle
 * vertices.
 */
#include "report/morse_smale_quads.hpp"

#include <cstddef>
#include <iostream>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "extract/extract_MSC.hpp"
#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/quad_mesh_check.hpp"
#include "mesh/read_feature.hpp"
#include "mesh/write_feature.hpp"
#include "mesh/write_vtk.hpp"
#include "platform/pelmora/options.hpp"

namespace tolv {
namespace morse {

int extract_quad_fl(const std::vector<size_t>& feature_pairs, const std::vector<size_t>& quads,
                    std::vector<size_t>& out)
{
  // The pair structure is dropped here; below, only whether an id appears in any pair is tested.
  const std::unordered_set<size_t> feature(feature_pairs.begin(), feature_pairs.end());
  std::cout << "### [ WARNING ] USE A SIMPLE BUT NOT RIGHT METHOD TO GET QUAD FL" << std::endl;
  std::set<std::pair<size_t, size_t>> edges;
  // quads is read four ids at a time, and a trailing group of fewer than four is skipped. For the
  // quad (3, 7, 8, 5) the sides are 3-7, 7-8, 8-5 and 5-3, the last one through the wrap (j + 1) %
  // 4.
  for (size_t q = 0; q + 4 <= quads.size(); q += 4)
    for (size_t j = 0; j < 4; ++j) {
      const size_t a = quads[q + j], b = quads[q + (j + 1) % 4];
      // Each side is stored as (smaller, larger), so a side shared by two quads, met once as 7-3
      // and once as 3-7, is kept only once.
      if (feature.count(a) && feature.count(b)) edges.emplace(std::min(a, b), std::max(a, b));
    }
  out.reserve(out.size() + 2 * edges.size());
  for (const auto& [a, b] : edges) {
    // A quad with a repeated vertex yields a side from an id to itself; it is skipped with a
    // warning instead of being written.
    if (a == b) {
      std::cerr << "-- [ WARNING ] find one edge with two same vertices." << std::endl;
      continue;
    }
    out.push_back(a);
    out.push_back(b);
  }
  return 0;
}

namespace {

// The options of the program morse_smale_quads.
struct morse_smale_settings {
  std::string in_mesh;
  std::string in_fl;
  std::string in_psi;
  std::string in_cc;
  std::string out_quad;
};

morse_smale_settings read_morse_smale_settings(const boost::property_tree::ptree& pt)
{
  morse_smale_settings s;
  s.in_mesh = pelmora::option_string(pt, "in_mesh");
  s.in_fl = pelmora::option_string(pt, "in_fl", "null");
  s.in_psi = pelmora::option_string(pt, "in_psi", "none");
  s.in_cc = pelmora::option_string(pt, "in_cc", "none");
  s.out_quad = pelmora::option_string(pt, "out_quad");
  return s;
}

// The program morse_smale_quads on its settings; the extraction takes the
// tree by its interface and reads none of it.
int morse_smale_files(const boost::property_tree::ptree& pt, const morse_smale_settings& s)
{
  // The scalar: the Morse function file, else row 0 of the psi.
  std::vector<double> scalar;
  dmat M;
  // in_cc wins when both are given, and its whole matrix is taken in storage order whatever its
  // shape; for in_psi only row 0 is used, one entry per column.
  if (s.in_cc != "none") {
    if (tolv::io::read_matrix(s.in_cc, M) != 0) return morse_smale_code::read_cc;
    scalar.assign(M.data(), M.data() + M.size());
  } else if (s.in_psi != "none") {
    if (tolv::io::read_matrix(s.in_psi, M) != 0) return morse_smale_code::read_psi;
    for (long i = 0; i < M.cols(); ++i) scalar.push_back(M(0, i));
  } else {
    std::cout << "-- no input scalar field!" << std::endl;
    return morse_smale_code::no_scalar;
  }

  const auto mesh = tolv::mesh::create_mesh<tolv::tri_mesh>(s.in_mesh);
  if (!mesh) {
    std::cerr << "# [ ERROR ] create mesh ERROR!" << std::endl;
    return morse_smale_code::read_mesh;
  }
  const dmat& verts = *mesh->verts;
  if (scalar.size() != static_cast<size_t>(verts.cols())) {
    std::cerr << "-- [ ERROR ] the scalar field is not compatible with the mesh." << std::endl;
    return morse_smale_code::scalar_misfit;
  }

  std::vector<size_t> feature_pairs;
  if (pelmora::names_a_file(s.in_fl)) {
    idmat fl;
    if (tolv::surf_feature::read_feature_lines(s.in_fl, fl) != 0) return morse_smale_code::read_feature_lines;
    feature_pairs.assign(fl.data(), fl.data() + fl.size());
  }
  std::unordered_set<size_t> fixed;
  // Vertices carrying the boundary flag go to the extraction as fixed.
  for (size_t v = 0; v < mesh->vert_flag.size(); ++v)
    if (mesh->vert_flag[v] & tolv::mesh::BOUNDARY_FLAG) fixed.insert(v);

  std::vector<size_t> quads, extra_pairs;
  std::unordered_map<size_t, size_t> merged;
  if (extract_MSC(pt, *mesh, scalar, feature_pairs, extra_pairs, fixed, quads, merged) != 0)
    return morse_smale_code::extraction;
  std::vector<size_t> quad_fl;
  if (extract_quad_fl(feature_pairs, quads, quad_fl) != 0) return morse_smale_code::quad_feature_lines;

  // One quad per column; only quads.size() / 4 columns are made, so ids beyond a multiple of four
  // are not copied.
  idmat Q(4, static_cast<long>(quads.size() / 4));
  for (long i = 0; i < Q.size(); ++i) Q(i) = quads[i];
  // The check runs before anything is written: a result of 1 maps to no_quad and any other nonzero
  // result to not_manifold.
  switch (tolv::mesh::check_quad_mesh_output(Q, s.out_quad)) {
    case 0:
      break;
    case 1:
      return morse_smale_code::no_quad;
    default:
      return morse_smale_code::not_manifold;
  }
  if (tolv::io::mesh_writer::write(s.out_quad, verts, Q, 4) != 0) return morse_smale_code::write_quads;
  std::cout << "-- write quad into file: " << s.out_quad << std::endl;
  std::cout << "-- quad feature number: " << quad_fl.size() / 2 << std::endl;

  idmat E(2, static_cast<long>(quad_fl.size() / 2));
  for (long i = 0; i < E.size(); ++i) E(i) = quad_fl[i];
  if (tolv::surf_feature::write_feature_lines(s.out_quad + ".fl", E) != 0) return morse_smale_code::write_feature_lines;
  // The VTK writer takes one value per edge; every edge gets 0, so the file only shows where the
  // feature edges lie.
  dmat zeros(E.cols(), 1);
  for (long i = 0; i < zeros.size(); ++i) zeros(i) = 0;
  if (tolv::io::draw_edge_value_to_vtk(s.out_quad + "_fl.vtk", verts, E, zeros) != 0)
    return morse_smale_code::write_vtk;
  return 0;
}

}  // namespace

int morse_smale_quads(const boost::property_tree::ptree& pt)
{
  return morse_smale_files(pt, read_morse_smale_settings(pt));
}

}  // namespace morse
}  // namespace tolv
