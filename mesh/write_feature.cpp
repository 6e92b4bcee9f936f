/*
 * Writes feature lines as a plain text list of chains and feature edges as legacy VTK segments.
 * The chain writer reports failure as a bool (true on failure). The edge-matrix overload first
 * links the edges into chains with get_feature_chains, then turns that bool into
 * write_feature_code::write_lines or 0. The VTK writer emits the geometry, then one cell-data
 * block, and returns write_vtk on failure. Each writer checks the stream again after close, so an
 * error from the final flush also counts as a failure.
 */
#include "mesh/write_feature.hpp"

#include <fstream>
#include <iostream>

#include "mesh/read_feature.hpp"
#include "mesh/write_vtk.hpp"
#include "platform/pelmora/output_file.hpp"

namespace tolv {
namespace surf_feature {

bool write_feature_lines(const std::string& file, const std::vector<std::vector<size_t>>& chains)
{
  pelmora::output_file out(file);
  if (!out) {
    std::cerr << "# [ ERROR ] Write feature lines ERROR, can not open or create file: " << file << std::endl;
    return true;
  }
  out << chains.size() << std::endl;
  for (const auto& chain : chains) {
    out << chain.size() << std::endl;
    // Ids are separated by single spaces with no leading space, so the chain {4, 7, 9} becomes the
    // line "4 7 9".
    for (size_t i = 0; i < chain.size(); ++i) out << (i ? " " : "") << chain[i];
    out << std::endl;
  }
  out.close();
  // This check follows close(), so it catches errors from flushing buffered output as well as from
  // the individual inserts.
  if (!out) {
    std::cerr << "# [ ERROR ] Write feature lines ERROR, can not write file: " << file << std::endl;
    return true;
  }
  return false;
}

int write_feature_lines(const std::string& file, const pelmora::matrix::matrix<size_t>& feature_edges)
{
  std::vector<std::vector<size_t>> chains;
  pelmora::matrix::matrix<size_t> edge_chain;
  // Only chains is written; edge_chain is filled by the call but not read here.
  get_feature_chains(feature_edges, chains, edge_chain);
  return write_feature_lines(file, chains) ? write_feature_code::write_lines : 0;
}

int write_feature_lines_to_vtk(const std::string& file, const pelmora::matrix::matrix<size_t>& feature_edges,
                               const pelmora::matrix::matrix<double>& verts,
                               const pelmora::matrix::matrix<double>& values)
{
  pelmora::output_file out(file);
  if (!out) {
    std::cerr << "# [ ERROR ] Can't open file: " << file << " ." << std::endl;
    return write_feature_code::write_vtk;
  }
  // Both matrices are read as flat arrays, verts as xyz triples and feature_edges as id pairs.
  // Integer division drops a trailing partial group, so a verts size of 10 gives 3 points.
  io::line2vtk(out, verts.data(), static_cast<size_t>(verts.size()) / 3, feature_edges.data(),
               static_cast<size_t>(feature_edges.size()) / 2);
  // CELL_DATA takes its count from the size of values, not from the number of edges.
  io::cell_data(out, values.data(), static_cast<size_t>(values.size()), "feature_lines", "feature_lines");
  out.close();
  if (!out) {
    std::cerr << "# [ ERROR ] Can't write file: " << file << " ." << std::endl;
    return write_feature_code::write_vtk;
  }
  return 0;
}

}  // namespace surf_feature
}  // namespace tolv
