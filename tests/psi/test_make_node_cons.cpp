// Node constraints along a shortest path: the value table, the file and the
// drawing, and the refusals of unusable input.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "psi/build_psi_simple.hpp"
#include "psi/make_node_cons.hpp"
#include "tests/support/test_support.hpp"

namespace {

using boost::property_tree::ptree;
using tess_test::temp_dir;

using tess_test::contains;

// A strip of unit squares: bottom vertices 0, 1, 2 at y = 0, top 3, 4, 5 at
// y = 1, counter-clockwise faces, so the bottom sides run 0 -> 1 -> 2 only.
// Vertex 6 lies in no face.
const char* kStrip =
    "OFF\n7 4 0\n"
    "0 0 0\n1 0 0\n2 0 0\n0 1 0\n1 1 0\n2 1 0\n5 5 5\n"
    "3 0 1 4\n3 0 4 3\n3 1 2 5\n3 1 5 4\n";

struct run_result {
  int status = -1;
  std::string out, err;
};

run_result run(const ptree& pt)
{
  ptree copy = pt;
  run_result r;
  tess_test::output_capture cap;
  r.status = tolv::morse::make_node_cons(copy);
  r.out = cap.out();
  r.err = cap.err();
  return r;
}

ptree options(const temp_dir& dir, const std::string& start, const std::string& end, const char* node_num)
{
  ptree pt;
  pt.put("in_mesh.value", dir.file("strip.off"));
  pt.put("node_start.value", start);
  pt.put("node_end.value", end);
  pt.put("out_cons.value", dir.file("cons.txt"));
  if (node_num) pt.put("node_num.value", node_num);
  return pt;
}

// The values by N on the two-vertex path 0 -> 1 (end first) and on the
// straight path 0 -> 1 -> 2: 1 at the end vertex, cos((N - 1) pi) at the
// start, and for N = 2 a zero half-way.
TEST(NodeCons, ValueTable)
{
  temp_dir dir;
  tess_test::write_file(dir.file("strip.off"), kStrip);
  struct value_case {
    const char* node_num;  // null: the default
    std::string end;
    std::vector<size_t> path;
    std::vector<double> values;
  };
  const value_case cases[] = {
      {nullptr, "1", {1, 0}, {1, -1}},     {"10", "1", {1, 0}, {1, -1}},      {"1", "1", {1, 0}, {1, 1}},
      {"2", "1", {1, 0}, {1, -1}},         {"2", "2", {2, 1, 0}, {1, 0, -1}}, {"3", "2", {2, 1, 0}, {1, -1, 1}},
      {"abc", "2", {2, 1, 0}, {1, 0, -1}},  // not an unsigned integer: 10
      {"-2", "1", {1, 0}, {1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.node_num ? c.node_num : "default") + " to " + c.end);
    const run_result r = run(options(dir, "0", c.end, c.node_num));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string N =
        c.node_num && std::string(c.node_num) != "abc" && std::string(c.node_num) != "-2" ? c.node_num : "10";
    EXPECT_TRUE(contains(r.out, "-- node num: " + N + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "-- node start and end : 0 -> " + c.end + "\n"));
    std::string line;
    for (size_t v : c.path) line += std::to_string(v) + " ";
    EXPECT_TRUE(contains(r.out, "\n" + line + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "-- write node constraints into file: " + dir.file("cons.txt") + "\n"));
    EXPECT_TRUE(contains(r.out, "-- write vtk file to " + dir.file("cons.txtcc.vtk") + "\n"));

    // The file: 2n, then "4v c" and "4v+3 0" per path vertex from the end.
    std::istringstream in(tess_test::read_file(dir.file("cons.txt")));
    size_t count = 0;
    in >> count;
    EXPECT_EQ(count, 2 * c.path.size());
    for (size_t i = 0; i < c.path.size(); ++i) {
      size_t index = 0;
      double value = 7;
      std::string zero;
      in >> index >> value;
      EXPECT_EQ(index, 4 * c.path[i]);
      EXPECT_NEAR(value, c.values[i], 1e-6);
      in >> index >> zero;
      EXPECT_EQ(index, 4 * c.path[i] + 3);
      EXPECT_EQ(zero, "0");
    }
    std::string rest;
    EXPECT_FALSE(in >> rest) << rest;

    // The psi solver reads it back.
    tolv::morse::node_constraints cons;
    tess_test::output_capture cap;
    EXPECT_EQ(tolv::morse::read_node_cons(dir.file("cons.txt"), cons), 0);
    cap.stop();
    EXPECT_EQ(cons.size(), 2 * c.path.size());

    const std::string vtk = tess_test::read_file(dir.file("cons.txtcc.vtk"));
    const size_t n = c.path.size();
    EXPECT_TRUE(contains(vtk, "POINTS " + std::to_string(n) + " float\n"));
    EXPECT_TRUE(contains(vtk, "CELLS " + std::to_string(n - 1) + " " + std::to_string(3 * (n - 1)) + "\n"));
    EXPECT_TRUE(contains(vtk, "POINT_DATA " + std::to_string(n) + "\n"));
  }
}

// Unusable input ends with its own code and one message, before any file is
// written: never an endless walk, a walk through unset predecessors or NaN
// values reported as success.
TEST(NodeCons, Refusals)
{
  temp_dir dir;
  tess_test::write_file(dir.file("strip.off"), kStrip);
  tess_test::write_file(dir.file("quads.off"), "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n");
  // Two vertices at one point joined by a side.
  tess_test::write_file(dir.file("pinched.off"), "OFF\n3 1 0\n0 0 0\n0 0 0\n1 0 0\n3 0 1 2\n");
  struct refusal {
    const char* what;
    std::string mesh, start, end;
    const char* node_num;
    int code;
    std::string message;
  };
  const refusal cases[] = {
      {"node_num 0", "strip.off", "0", "2", "0", 33, "node_num must be at least 1"},
      {"start beyond the vertices", "strip.off", "7", "2", nullptr, 35, "not a vertex of the mesh"},
      {"end beyond the vertices", "strip.off", "0", "100", nullptr, 35, "not a vertex of the mesh"},
      {"start equals end", "strip.off", "2", "2", nullptr, 36, "the same vertex"},
      {"zero-length path", "pinched.off", "0", "1", nullptr, 36, "no usable length"},
      {"isolated end", "strip.off", "0", "6", nullptr, 37, "cannot be reached"},
      {"isolated start", "strip.off", "6", "0", nullptr, 37, "cannot be reached"},
      {"missing mesh", "none.off", "0", "1", nullptr, tolv::morse::node_cons_code::read_mesh, "none.off"},
      {"quad mesh", "quads.off", "0", "1", nullptr, tolv::morse::node_cons_code::read_mesh, "not a triangle mesh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ptree pt = options(dir, c.start, c.end, c.node_num);
    pt.put("in_mesh.value", dir.file(c.mesh));
    const run_result r = run(pt);
    EXPECT_EQ(r.status, c.code);
    EXPECT_TRUE(contains(r.out + r.err, c.message)) << r.out << r.err;
    EXPECT_FALSE(std::ifstream(dir.file("cons.txt")).good());
  }

  // The end of a boundary side is reachable only along the side's face:
  // 2 -> 0 goes round through the top row.
  const run_result back = run(options(dir, "2", "0", "2"));
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(contains(back.out, "\n0 4 5 2 \n")) << back.out;
  std::remove(dir.file("cons.txt").c_str());
  std::remove(dir.file("cons.txtcc.vtk").c_str());

  // An output folder that does not exist: the message on the output stream,
  // after the path line, and no file.
  ptree pt = options(dir, "0", "2", nullptr);
  pt.put("out_cons.value", dir.file("no/cons.txt"));
  const run_result r = run(pt);
  EXPECT_EQ(r.status, tolv::morse::node_cons_code::write_cons);
  EXPECT_TRUE(contains(r.out, "\n2 1 0 \n-- [ ERROR ] cannot open file: " + dir.file("no/cons.txt") + "\n")) << r.out;

  // Missing or malformed required options throw for the program shell to name.
  ptree no_start = options(dir, "0", "2", nullptr);
  no_start.erase("node_start");
  EXPECT_THROW(tolv::morse::make_node_cons(no_start), boost::property_tree::ptree_bad_path);
  ptree bad_end = options(dir, "0", "x2", nullptr);
  EXPECT_THROW(tolv::morse::make_node_cons(bad_end), boost::property_tree::ptree_bad_data);
}

}  // namespace
