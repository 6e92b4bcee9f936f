#pragma once
// Writing feature-line files, and feature edges as VTK segments.
#include <cstddef>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"

namespace tolv {
namespace surf_feature {

// The failure codes of this file's writers.
namespace write_feature_code {
constexpr int write_lines = 170;  // write_feature_lines from feature edges: writing failed
constexpr int write_vtk = 184;    // write_feature_lines_to_vtk: the file cannot be opened or written
}  // namespace write_feature_code

// Writes the polylines: their number on one line, then per polyline its vertex
// count on one line and its ids on the next. Returns false on success, true
// when the file cannot be opened or written.
bool write_feature_lines(const std::string& file, const std::vector<std::vector<size_t>>& chains);

// Links the feature edges (2 x E) into chains and writes them. Returns 0, or
// 170 when writing fails.
int write_feature_lines(const std::string& file, const pelmora::matrix::matrix<size_t>& feature_edges);

// Feature edges as VTK segments with one value per edge ("feature_lines"), at
// the stream's default precision. Returns 0, or 184 when the file cannot be
// opened or written.
int write_feature_lines_to_vtk(const std::string& file, const pelmora::matrix::matrix<size_t>& feature_edges,
                               const pelmora::matrix::matrix<double>& verts,
                               const pelmora::matrix::matrix<double>& values);

}  // namespace surf_feature
}  // namespace tolv
