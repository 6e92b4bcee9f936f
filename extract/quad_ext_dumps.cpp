// Debugging dumps of the regular-region extractor: quad vertices, port
// edges and regular quads written to out_quad + a suffix for a viewer.
#include <iostream>
#include <string>

#include "extract/quad_ext.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/write_vtk.hpp"
#include "platform/pelmora/options.hpp"

namespace tolv {
namespace morse {

namespace {

// qv positions as a 3 x nq matrix.
dmat qv_points(const std::vector<double>& coords)
{
  // coords holds x, y, z per record. The division drops any trailing partial triple, and the flat
  // index fills P element by element in its storage order.
  dmat P(3, coords.size() / 3);
  for (std::size_t i = 0; i < coords.size(); ++i) P(i) = coords[i];
  return P;
}

// Writes the edges (pairs of qv ids) with value 1.0 each to file, after the
// count line; nothing is written for no edge. 0, or `code` on failure.
int dump_edges(const std::vector<double>& coords, const std::vector<std::size_t>& pairs, const std::string& file,
               const char* count_label, const char* written_label, int code)
{
  // An odd trailing id is ignored.
  const std::size_t k = pairs.size() / 2;
  std::cout << count_label << k << std::endl;
  // Because nothing is written when there are no edges, callers may pass an empty file name in
  // that case.
  if (k == 0) return 0;
  idmat E(2, k);
  for (std::size_t i = 0; i < 2 * k; ++i) E(i) = pairs[i];
  dmat values(k, 1);
  for (std::size_t i = 0; i < k; ++i) values(i) = 1.0;
  // Every edge gets the same value 1.0, so the file shows only where the edges lie, not any
  // per-edge quantity.
  if (tolv::io::draw_edge_value_to_vtk(file, qv_points(coords), E, values) != 0) return code;
  std::cout << written_label << file << std::endl;
  return 0;
}

// out_quad + suffix in name; false after an error line when the option is
// missing.
bool dump_file(const boost::property_tree::ptree& pt, const char* suffix, std::string& name)
{
  // Only the option's presence is checked here; its value is then read as a string.
  if (!pelmora::option_node(pt, "out_quad")) {
    std::cerr << "-- [ ERROR ] the option out_quad is required for the dump." << std::endl;
    return false;
  }
  name = pelmora::option_string_or_empty(pt, "out_quad") + suffix;
  return true;
}

}  // namespace

int quad_ext::dump_qv()
{
  std::string file;
  if (!dump_file(pt, "_qv.vtk", file)) return quad_ext_code::dump_qv;
  // Any nonzero result from the writer is mapped to this dump's code.
  return tolv::io::write_points_to_vtk(file, qv_coords.data(), qv_coords.size() / 3) ? quad_ext_code::dump_qv : 0;
}

int quad_ext::dump_bf_qv()
{
  std::vector<double> points;
  points.reserve(3 * bf_qv.size());
  // bf_qv is unordered, so the points appear in the file in hash-set order, not by record id.
  for (const std::size_t q : bf_qv) points.insert(points.end(), &qv_coords[3 * q], &qv_coords[3 * q] + 3);
  std::string file;
  if (!dump_file(pt, "_bf_qv.vtk", file)) return quad_ext_code::dump_bf_qv;
  return tolv::io::write_points_to_vtk(file, points.data(), points.size() / 3) ? quad_ext_code::dump_bf_qv : 0;
}

int quad_ext::dump_special_ports()
{
  std::string file;
  // out_quad is required only when there are partial ports. With none, dump_edges prints a zero
  // count and returns 0 before the empty name is ever used.
  if (!partial_ports.empty() && !dump_file(pt, "_part_ports.vtk", file)) return quad_ext_code::dump_special_ports;
  return dump_edges(qv_coords, partial_ports, file,
                    "-- Partial ports edge number: ", "-- write partial ports edge into : ", 1031);
}

int quad_ext::dump_inner_bound_ports()
{
  std::vector<std::size_t> pairs;
  // A port p = 4 q + d starts at record p / 4, and ports[p] is the port it reaches, so ports[p] /
  // 4 is the record at the far end.
  for (const std::size_t p : inner_bound_ports) pairs.insert(pairs.end(), {p / 4, ports[p] / 4});
  std::string file;
  if (!pairs.empty() && !dump_file(pt, "_inner_bound_ports.vtk", file)) return quad_ext_code::dump_inner_bound_ports;
  return dump_edges(qv_coords, pairs, file,
                    "-- inner bound ports edge number: ", "-- write inner bound ports edges into : ", 1062);
}

int quad_ext::dump_all_ports()
{
  const std::size_t nq = qv_coords.size() / 3;
  std::vector<std::size_t> pairs;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const std::size_t a = i / 4, b = ports[i] / 4;
    // Pairs naming a record beyond qv_coords are left out, so the written edges never index past
    // the points.
    if (a < nq && b < nq) pairs.insert(pairs.end(), {a, b});
  }
  std::string file;
  if (!pairs.empty() && !dump_file(pt, "_ports_edge.vtk", file)) return quad_ext_code::dump_all_ports;
  return dump_edges(qv_coords, pairs, file, "-- ports edge number: ", "-- write ports edges into : ", 1097);
}

int quad_ext::dump_quads()
{
  std::string file;
  // Unlike the edge dumps, this one requires out_quad even when there are no quads.
  if (!dump_file(pt, "_RQ_quad.obj", file)) return quad_ext_code::dump_quads;
  const std::size_t nq = quads.size() / 4;
  idmat Q(4, nq);
  for (std::size_t i = 0; i < 4 * nq; ++i) Q(i) = quads[i];
  std::cout << "-- quads number: " << nq << std::endl;
  // Each column of Q holds one quad's four qv ids and is written as a face with four corners.
  if (tolv::io::mesh_writer::write(file, qv_points(qv_coords), Q, 4) != 0) return quad_ext_code::dump_quads;
  std::cout << "-- write quads into : " << file << std::endl;
  return 0;
}

int quad_ext::dump_quad_bf()
{
  std::string file;
  if (!dump_file(pt, "_RQ_bf.vtk", file)) return quad_ext_code::dump_quad_bf;
  // out_quad is required here even with no edges. With none, dump_edges writes no file, and the
  // extra line below reports it.
  const int r =
      dump_edges(qv_coords, quad_bf, file, "-- quads Bound/FL number: ", "-- write quads bound/feature into : ", 1150);
  if (quad_bf.empty()) std::cout << "-- there is no feature/boundary edge." << std::endl;
  return r;
}

}  // namespace morse
}  // namespace tolv
