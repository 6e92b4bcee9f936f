// Inputs of the periodic-field stage: node constraint files, loading of the
// mesh, frame field and feature lines, and the reproducible random start.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "psi/build_psi_simple.hpp"
#include "psi_simple_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

using boost::property_tree::ptree;
using tess_test::temp_dir;
using tolv::dmat;
using tolv::idmat;

using tess_test::contains;

// ---------------------------------------------------------------------------
// Loading: the frame field is scaled before its mean length is printed, the
// feature lines come as vertex pairs, "null" and "none" name no file.
TEST(PrepareInitData, ScalesTheFieldAndReadsFeatureLines)
{
  temp_dir dir;
  const auto grid = psi_simple_test::planar_grid(2, 1.0, 0.5);
  ASSERT_TRUE(psi_simple_test::write_mesh_with_field(grid, dir.file("g.obj"), dir.file("g.ff")));
  tess_test::write_file(dir.file("g.fl"), "1\n3\n0 1 2\n");
  for (const char* fl : {"", "null", "none", "g.fl"}) {
    SCOPED_TRACE(fl);
    ptree pt;
    pt.put("in_mesh.value", dir.file("g.obj"));
    pt.put("in_ff.value", dir.file("g.ff"));
    pt.put("scale.value", "3");
    const bool with_fl = std::string(fl) == "g.fl";
    if (std::string(fl) != "") pt.put("in_fl.value", with_fl ? dir.file(fl) : std::string(fl));
    std::shared_ptr<tolv::tri_mesh> mesh;
    idmat fl_edges;
    dmat ff;
    tess_test::output_capture cap;
    ASSERT_EQ(tolv::morse::prepare_init_data(pt, mesh, fl_edges, ff), 0);
    const std::string out = cap.out();
    EXPECT_TRUE(contains(out, "-- scale : 3\n"));
    EXPECT_TRUE(contains(out, "-- ff ave length: 1.5\n")) << out;
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->faces_num, 8u);
    ASSERT_EQ(ff.rows(), 6);
    ASSERT_EQ(ff.cols(), 8);
    EXPECT_EQ(ff(0, 7), 1.5);
    EXPECT_EQ(ff(4, 7), 1.5);
    if (with_fl) {
      ASSERT_EQ(fl_edges.size(), 4);
      EXPECT_EQ(fl_edges(0, 1), 1u);
      EXPECT_EQ(fl_edges(1, 1), 2u);
    } else {
      EXPECT_EQ(fl_edges.size(), 0);
    }
  }
}

// A field whose frames are left-handed about the faces (v = -(n x u)) spans
// the same crosses: it loads as the right-handed field with the two
// directions exchanged, and says so; a right-handed field loads as read.
TEST(PrepareInitData, LeftHandedFramesLoadExchanged)
{
  temp_dir dir;
  auto grid = psi_simple_test::planar_grid(2, 1.0, 0.5);
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    if (mirrored)
      for (size_t f = 0; f < grid.nf(); ++f) grid.frames(4, static_cast<long>(f)) = -0.5;
    ASSERT_TRUE(psi_simple_test::write_mesh_with_field(grid, dir.file("g.obj"), dir.file("g.ff")));
    ptree pt;
    pt.put("in_mesh.value", dir.file("g.obj"));
    pt.put("in_ff.value", dir.file("g.ff"));
    std::shared_ptr<tolv::tri_mesh> mesh;
    idmat fl_edges;
    dmat ff;
    tess_test::output_capture cap;
    ASSERT_EQ(tolv::morse::prepare_init_data(pt, mesh, fl_edges, ff), 0);
    const std::string out = cap.out();
    EXPECT_EQ(contains(out,
                       "-- 8 of 8 face frames are left-handed about their face normal: their two directions are "
                       "exchanged.\n"),
              mirrored)
        << out;
    for (long f = 0; f < ff.cols(); ++f) {
      const std::vector<double> want =
          mirrored ? std::vector<double>{0, -0.5, 0, 0.5, 0, 0} : std::vector<double>{0.5, 0, 0, 0, 0.5, 0};
      for (long r = 0; r < 6; ++r) EXPECT_EQ(ff(r, f), want[static_cast<size_t>(r)]) << f << " " << r;
    }
  }
}

// ---------------------------------------------------------------------------
// The node constraint reader.
TEST(NodeConstraints, ReaderAcceptsFreeLayoutAndRefusesBadPairs)
{
  temp_dir dir;
  struct reader_case {
    const char* text;
    int result;
    size_t pairs;
    const char* message;
  };
  const std::vector<reader_case> cases = {
      {"2\n4 1.0\n7 -0.25\n", 0, 2, ""},
      {"2 4\n1.0 7\n\n-0.25 99 junk after the last pair", 0, 2, ""},
      {"0\n", 0, 0, ""},
      {"", 1, 0, "the first entry is not a count"},
      {"two\n4 1\n", 1, 0, "the first entry is not a count"},
      {"2\n4 1.0\n", 1, 1, "holds 1 of 2 pairs"},
      {"1\n-3 1.0\n", 1, 0, "pair 0 (\"-3\", \"1.0\")"},
      {"1\n3 abc\n", 1, 0, "is not an index and a finite value"},
      {"1\n3 nan\n", 1, 0, "is not an index and a finite value"},
      {"1\n3.5 1\n", 1, 0, "is not an index and a finite value"},
      {"18446744073709551616 1 1\n", 1, 0, "the first entry is not a count"},
  };
  for (const reader_case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir.file("n.nc");
    tess_test::write_file(path, c.text);
    tolv::morse::node_constraints cons;
    tess_test::output_capture cap;
    EXPECT_EQ(tolv::morse::read_node_cons(path, cons), c.result);
    cap.stop();
    const std::string err = cap.err();
    EXPECT_EQ(cons.size(), c.pairs);
    EXPECT_TRUE(contains(err, c.message)) << err;
    if (c.result != 0) {
      EXPECT_TRUE(contains(err, path)) << err;
    }
  }
  tolv::morse::node_constraints cons;
  tess_test::write_file(dir.file("ok.nc"), "2\n4 1.0\n7 -0.25\n");
  tess_test::output_capture cap;
  ASSERT_EQ(tolv::morse::read_node_cons(dir.file("ok.nc"), cons), 0);
  EXPECT_EQ(cap.out(), "-- node constraints number: 2\n");
  EXPECT_EQ(cons, (tolv::morse::node_constraints{{4, 1.0}, {7, -0.25}}));
}

// ---------------------------------------------------------------------------
// The random start: two Park-Miller outputs per entry, from state 1 on every
// call. Outputs 16807 and 282475249 give the first entry, 1622650073 and
// 984943658 the second.
TEST(RandomStart, ParkMillerPairsFromStateOne)
{
  dmat a(4, 3), b(4, 3);
  tolv::morse::psi_random_start(a);
  tolv::morse::psi_random_start(b);
  const double R = 2147483646.0;
  const double u0 = ((16807.0 - 1) + (282475249.0 - 1) * R) / (R * R);
  const double u1 = ((1622650073.0 - 1) + (984943658.0 - 1) * R) / (R * R);
  EXPECT_EQ(a(0), 2 * u0 - 1);
  EXPECT_EQ(a(1), 2 * u1 - 1);
  for (long k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a(k), b(k));
    EXPECT_GE(a(k), -1.0);
    EXPECT_LT(a(k), 1.0);
  }
}

}  // namespace
