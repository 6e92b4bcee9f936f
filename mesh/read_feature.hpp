#pragma once
// Feature-line files and the linking of feature edges into chains.
//
// A feature-line file holds unsigned decimal integers separated by any
// whitespace: the number of polylines, then for each polyline its vertex count
// followed by its vertex ids (0-based).
#include <cstddef>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"

namespace tolv {
namespace surf_feature {

// The failure codes of this file's readers.
namespace read_feature_code {
constexpr int cannot_open = 1;  // load_feature_file: the file cannot be opened
constexpr int bad_number = 2;   // load_feature_file: a count or an id is missing or not an unsigned integer
constexpr int edges = 14;       // read_feature_lines into feature edges
constexpr int chains = 52;      // read_feature_lines into polylines
}  // namespace read_feature_code

// Reads every polyline of a feature-line file into lines (replaced on success,
// untouched on failure). An empty file holds no polylines. Returns 0, 1 when
// the file cannot be opened, 2 when a count or an id is missing or is not an
// unsigned integer; prints the error line itself. Nothing is sized by a count
// before the file has supplied the entries. Numbers or text after the
// announced polylines are named in one warning line and ignored.
int load_feature_file(const std::string& file, std::vector<std::vector<size_t>>& lines);

// Feature edges 2 x E: each polyline of k >= 2 vertices gives its k - 1
// consecutive pairs, in file order. Returns 0, or 14 on failure (output
// untouched).
int read_feature_lines(const std::string& file, pelmora::matrix::matrix<size_t>& feature_edges);

// Polylines: the output gets one entry per polyline and each entry gets the
// polyline's ids appended (callers pass an empty vector). Returns 0, or 52 on
// failure (output untouched).
int read_feature_lines(const std::string& file, std::vector<std::vector<size_t>>& chains);

// Links feature edges (2 x E, column c = edge c) into polylines: paths run
// between end or branch vertices (starting at the smaller vertex id), then the
// remaining closed loops, each loop repeating its first id at its end.
// edge_chain (E x 1) gets the chain number of every edge that a chain took.
// Self-loops and repeated edges are reported on the error stream and ignored.
// Vertex ids may be any value: nothing is sized by them. Returns 0.
int get_feature_chains(const pelmora::matrix::matrix<size_t>& feature_edges, std::vector<std::vector<size_t>>& chains,
                       pelmora::matrix::matrix<size_t>& edge_chain);

}  // namespace surf_feature
}  // namespace tolv
