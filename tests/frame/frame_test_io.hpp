/*
 * Reads back legacy VTK line drawings and runs a call with both standard streams captured, for the
 * frame-field tests. parse_drawing walks the file once in a fixed order (header lines, points,
 * two-point cells, cell types, then the scalars) and records each mismatch as a non-fatal
 * expectation, so it still returns whatever it read. arm_length measures one parsed segment, and
 * run returns a call's exit code with its captured output.
 */
#pragma once
// Reading back legacy VTK drawings and running a call with both standard
// streams captured, for the frame-field tests.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.hpp"

namespace frame_test {

struct vtk_lines {
  std::vector<std::array<double, 3>> points;
  std::vector<std::pair<size_t, size_t>> cells;
  std::vector<double> codes;
  std::string data_name;
};

// Reads back a drawing, checking the fixed lines of the layout on the way.
inline vtk_lines parse_drawing(const std::string& path)
{
  // The whole file goes into a string stream so the sections can be read token by token with >>.
  std::istringstream in(tess_test::read_file(path));
  std::string line;
  // getline consumes each header line whole, including the empty fourth one, so the next >> starts
  // exactly at the POINTS keyword.
  for (const char* expected : {"# vtk DataFile Version 2.0", "TRI", "ASCII", "", "DATASET UNSTRUCTURED_GRID"}) {
    std::getline(in, line);
    EXPECT_EQ(line, expected);
  }
  vtk_lines d;
  std::string word, type;
  size_t n = 0, size = 0;
  in >> word >> n >> type;
  EXPECT_EQ(word, "POINTS");
  EXPECT_EQ(type, "float");
  d.points.resize(n);
  for (auto& p : d.points) in >> p[0] >> p[1] >> p[2];
  in >> word >> n >> size;
  EXPECT_EQ(word, "CELLS");
  // Each cell line holds three numbers (the count 2 and two point ids), so the CELLS size field
  // must be 3 n.
  EXPECT_EQ(size, 3 * n);
  d.cells.resize(n);
  for (auto& c : d.cells) {
    size_t two = 0;
    in >> two >> c.first >> c.second;
    EXPECT_EQ(two, 2u);
  }
  in >> word >> n;
  EXPECT_EQ(word, "CELL_TYPES");
  for (size_t i = 0; i < n; ++i) {
    int t = 0;
    in >> t;
    // 3 is the VTK line cell type.
    EXPECT_EQ(t, 3);
  }
  std::string table;
  in >> word >> n;
  EXPECT_EQ(word, "CELL_DATA");
  in >> word >> d.data_name >> type >> table >> table;
  EXPECT_EQ(word, "SCALARS");
  EXPECT_EQ(table, d.data_name);
  d.codes.resize(n);
  for (auto& c : d.codes) in >> c;
  // A short or malformed file leaves the stream failed. Because the earlier checks do not stop the
  // test, the partial drawing is still returned.
  EXPECT_FALSE(in.fail());
  return d;
}

inline double arm_length(const vtk_lines& d, size_t cell)
{
  const auto& a = d.points[d.cells[cell].first];
  const auto& b = d.points[d.cells[cell].second];
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

struct run_result {
  int code;
  std::string out, err;
};

// The capture is built before the call, so everything the call prints is collected; out is taken
// while the capture is still alive.
inline run_result run(const std::function<int()>& call)
{
  tess_test::output_capture cap;
  const int code = call();
  const std::string out = cap.out();
  return {code, out, cap.err()};
}

}  // namespace frame_test
