// Debugging dumps of the regular-region extractor.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/extract_kit.hpp"

using namespace extract_test;

namespace {

// A file counts as existing only if it can be opened for reading; the tests use this to tell
// whether a dump wrote its file.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Extractor fields set by hand: three quad vertices, one quad over them and
// a fourth, two boundary records.
struct dump_fixture {
  extract_case c = planar_case(1, 1, 1.0, 1.0, charts::plain);
  boost::property_tree::ptree pt;
  // Members are set up in the order they are declared, so c and pt must stay above qe, which is
  // built from both.
  tolv::morse::quad_ext qe = make_extractor(c, pt);
  tess_test::temp_dir dir;
  dump_fixture()
  {
    // The dumps name their files from this value plus a suffix, e.g. "q" + "_qv.vtk". It is set
    // after qe is built, and the tests still find the files under this name.
    pt.put("out_quad.value", dir.file("q"));
    // Four corners of the unit square with three coordinates each: twelve numbers, so the point
    // dump reports "POINTS 4 float".
    qe.qv_coords = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Two quad vertex ids, so the boundary point dump reports "POINTS 2 float".
    qe.bf_qv = {0, 1};
    // Four port slots per quad vertex give 16 entries, indexed 4 * vertex + slot. The two links
    // set below are the two edges behind "CELLS 2 6".
    qe.ports.assign(16, tolv::mesh::INVALID_ID);
    qe.ports[4 * 0 + 2] = 4 * 1 + 2;  // 0 -> 1
    qe.ports[4 * 1 + 3] = 4 * 2 + 3;  // 1 -> 2
    // A single quad; the OBJ face line numbers vertices from 1, hence "f 1 2 3 4".
    qe.quads = {0, 1, 2, 3};
  }
};

}  // namespace

TEST(QuadExtDumps, FilesAndContents)
{
  dump_fixture fx;
  auto& qe = fx.qe;
  qe.partial_ports = {0, 2};
  // Slot 3 of vertex 1, the port the fixture links to vertex 2.
  qe.inner_bound_ports = {4 * 1 + 3};
  // Four ids make two line cells. Each cell lists its point count and two ids, so the size is 2 ×
  // 3 = 6, giving "CELLS 2 6".
  qe.quad_bf = {0, 1, 1, 2};
  struct row {
    // A pointer to a dump method returning its status code, so a single loop can drive every dump.
    int (tolv::morse::quad_ext::*dump)();
    const char* suffix;
    const char* expect;  // a line the file holds
    const char* printed;
  } rows[] = {
      {&tolv::morse::quad_ext::dump_qv, "_qv.vtk", "POINTS 4 float", ""},
      {&tolv::morse::quad_ext::dump_bf_qv, "_bf_qv.vtk", "POINTS 2 float", ""},
      {&tolv::morse::quad_ext::dump_special_ports, "_part_ports.vtk", "CELLS 1 3", "-- Partial ports edge number: 1\n"},
      {&tolv::morse::quad_ext::dump_inner_bound_ports, "_inner_bound_ports.vtk", "CELLS 1 3",
       "-- inner bound ports edge number: 1\n"},
      {&tolv::morse::quad_ext::dump_all_ports, "_ports_edge.vtk", "CELLS 2 6", "-- ports edge number: 2\n"},
      {&tolv::morse::quad_ext::dump_quads, "_RQ_quad.obj", "f 1 2 3 4", "-- quads number: 1\n"},
      {&tolv::morse::quad_ext::dump_quad_bf, "_RQ_bf.vtk", "CELLS 2 6", "-- quads Bound/FL number: 2\n"},
  };
  for (const row& r : rows) {
    // Failures inside the loop are labelled with the row's suffix.
    SCOPED_TRACE(r.suffix);
    // The dump's return code and its stdout are both recorded so the row can check them.
    const auto run = tess_test::capture([&] { return (qe.*r.dump)(); });
    ASSERT_EQ(run.code, 0);
    // An empty printed string puts no condition on stdout.
    EXPECT_TRUE(tess_test::contains(run.out, r.printed));
    const std::string file = fx.dir.file(std::string("q") + r.suffix);
    ASSERT_TRUE(exists(file));
    EXPECT_TRUE(tess_test::contains(tess_test::read_file(file), r.expect));
  }
}

// With nothing to draw the edge dumps print 0 and write nothing; the point
// dumps always write.
TEST(QuadExtDumps, EmptyInputs)
{
  dump_fixture fx;
  auto& qe = fx.qe;
  // With every port invalid, no port edge is left to draw.
  qe.ports.assign(16, tolv::mesh::INVALID_ID);
  qe.bf_qv.clear();
  qe.quads.clear();
  struct row {
    int (tolv::morse::quad_ext::*dump)();
    const char* suffix;
    const char* printed;
    bool written;
  } rows[] = {
      {&tolv::morse::quad_ext::dump_special_ports, "_part_ports.vtk", "-- Partial ports edge number: 0\n", false},
      {&tolv::morse::quad_ext::dump_inner_bound_ports, "_inner_bound_ports.vtk",
       "-- inner bound ports edge number: 0\n", false},
      {&tolv::morse::quad_ext::dump_all_ports, "_ports_edge.vtk", "-- ports edge number: 0\n", false},
      {&tolv::morse::quad_ext::dump_quad_bf, "_RQ_bf.vtk",
       "-- quads Bound/FL number: 0\n-- there is no feature/boundary edge.\n", false},
      {&tolv::morse::quad_ext::dump_bf_qv, "_bf_qv.vtk", "", true},
      {&tolv::morse::quad_ext::dump_qv, "_qv.vtk", "", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.suffix);
    const auto run = tess_test::capture([&] { return (qe.*r.dump)(); });
    EXPECT_EQ(run.code, 0);
    // An exact match: the point dumps must print nothing at all.
    EXPECT_EQ(run.out, r.printed);
    // The edge dumps skip the file when they have nothing to draw, while the point dumps write one
    // even for empty bf_qv.
    EXPECT_EQ(exists(fx.dir.file(std::string("q") + r.suffix)), r.written);
  }
}

// A name that cannot be written (or no out_quad at all) gives each member's
// own code.
TEST(QuadExtDumps, UnwritableName)
{
  // Two ways to fail: a path into folders that do not exist, or no out_quad key in the tree.
  for (bool missing : {false, true}) {
    dump_fixture fx;
    auto& qe = fx.qe;
    if (missing)
      fx.pt.erase("out_quad");
    else
      fx.pt.put("out_quad.value", fx.dir.file("no/such/folder/q"));
    qe.partial_ports = {0, 2};
    qe.inner_bound_ports = {4 * 1 + 3};
    qe.quad_bf = {0, 1};
    // Each dump is paired with its own code from quad_ext_code, so a failure shows which dump
    // returned it.
    const std::pair<int (tolv::morse::quad_ext::*)(), int> rows[] = {
        {&tolv::morse::quad_ext::dump_qv, tolv::morse::quad_ext_code::dump_qv},
        {&tolv::morse::quad_ext::dump_special_ports, tolv::morse::quad_ext_code::dump_special_ports},
        {&tolv::morse::quad_ext::dump_inner_bound_ports, tolv::morse::quad_ext_code::dump_inner_bound_ports},
        {&tolv::morse::quad_ext::dump_all_ports, tolv::morse::quad_ext_code::dump_all_ports},
        {&tolv::morse::quad_ext::dump_bf_qv, tolv::morse::quad_ext_code::dump_bf_qv},
        {&tolv::morse::quad_ext::dump_quads, tolv::morse::quad_ext_code::dump_quads},
        {&tolv::morse::quad_ext::dump_quad_bf, tolv::morse::quad_ext_code::dump_quad_bf},
    };
    for (const auto& [dump, code] : rows) {
      const auto run = tess_test::capture([&] { return (qe.*dump)(); });
      EXPECT_EQ(run.code, code);
      // Every failing dump must also report on stderr.
      EXPECT_FALSE(run.err.empty());
    }
  }
}
