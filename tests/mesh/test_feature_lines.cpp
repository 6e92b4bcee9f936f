/*
 * Tests the feature-line file format, which holds a polyline count and then, for each polyline,
 * its vertex count and vertex ids. Three readers parse the same file: one into a 2-row edge matrix
 * of consecutive id pairs, one into a list of chains, and tolv::io's reader into per-polyline
 * segment lists with a summary printed to stdout. get_feature_chains links an edge matrix back
 * into chains and gives each edge its chain index. The writers emit that text format or a VTK line
 * grid, and set_mesh_edge_type marks mesh edges as boundary, feature or other. tess_test temporary
 * directories and stream captures keep each test's files and output apart.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/read_feature.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/read_feature_lines.hpp"
#include "mesh/set_mesh_edge_type.hpp"
#include "mesh/write_feature.hpp"
#include "tests/support/test_support.hpp"

using pelmora::matrix::matrix;
using chain_list = std::vector<std::vector<size_t>>;

namespace {

// All ones in size_t; used both as a valid huge vertex id and as a marker that an entry was not
// overwritten.
constexpr size_t max_id = std::numeric_limits<size_t>::max();

matrix<size_t> edges_of(const std::vector<std::pair<size_t, size_t>>& pairs)
{
  // Two rows, one column per pair, with the first end in row 0.
  matrix<size_t> m(2, static_cast<long>(pairs.size()));
  for (size_t c = 0; c < pairs.size(); ++c) {
    m(0, c) = pairs[c].first;
    m(1, c) = pairs[c].second;
  }
  return m;
}

std::vector<size_t> elements(const matrix<size_t>& m) { return std::vector<size_t>(m.begin(), m.end()); }

// The three readers on one file, with the first reader's stdout captured.
struct read_all {
  explicit read_all(const std::string& file)
  {
    edges_status = tolv::surf_feature::read_feature_lines(file, edges);
    lines_status = tolv::surf_feature::read_feature_lines(file, lines);
    // The capture begins only after the two surf_feature readers, so segments_out holds just the
    // io reader's summary.
    tess_test::output_capture cap;
    segments_status = tolv::io::read_feature_lines(file, segments);
    segments_out = cap.out();
  }
  matrix<size_t> edges;
  chain_list lines, segments;
  int edges_status, lines_status, segments_status;
  std::string segments_out;
};

}  // namespace

TEST(FeatureFile, SixLineFixtureThroughEveryReader)
{
  tess_test::temp_dir dir;
  // Three polylines: one with no ids, {7}, and {1,2,3}. Polylines under two vertices yield no
  // edges, so only (1,2) and (2,3) come out, and the segment reader gives empty lists for the
  // first two.
  tess_test::write_file(dir.file("six.fl"), "3\n0\n1\n7\n3\n1 2 3\n");
  const read_all r(dir.file("six.fl"));
  EXPECT_EQ(r.edges_status, 0);
  EXPECT_EQ(r.edges.rows(), 2);
  EXPECT_EQ(r.edges.cols(), 2);
  EXPECT_EQ(elements(r.edges), (std::vector<size_t>{1, 2, 2, 3}));
  EXPECT_EQ(r.lines_status, 0);
  EXPECT_EQ(r.lines, (chain_list{{}, {7}, {1, 2, 3}}));
  EXPECT_EQ(r.segments_status, 0);
  EXPECT_EQ(r.segments, (chain_list{{}, {}, {1, 2, 2, 3}}));
  // "feature lines" counts the 2 segments, not the 3 chains.
  EXPECT_EQ(r.segments_out, "-- feature chains: 3\n-- feature lines : 2\n");
}

TEST(FeatureFile, NoPolylines)
{
  tess_test::temp_dir dir;
  // A zero count and an empty (0-byte) file both hold no feature lines.
  for (const std::string text : {"0\n", ""}) {
    tess_test::write_file(dir.file("none.fl"), text);
    const read_all r(dir.file("none.fl"));
    EXPECT_EQ(r.edges_status, 0);
    // An empty result still has 2 rows, so edge matrices always keep their pair shape.
    EXPECT_EQ(r.edges.rows(), 2);
    EXPECT_EQ(r.edges.cols(), 0);
    EXPECT_EQ(r.lines_status, 0);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(r.segments_status, 0);
    EXPECT_TRUE(r.segments.empty());
    EXPECT_EQ(r.segments_out, "-- feature chains: 0\n-- feature lines : 0\n");
  }
}

TEST(FeatureFile, PolylineReaderAppendsToPresentEntries)
{
  tess_test::temp_dir dir;
  tess_test::write_file(dir.file("a.fl"), "1 2 4 5");
  chain_list lines{{9}, {8}};
  EXPECT_EQ(tolv::surf_feature::read_feature_lines(dir.file("a.fl"), lines), 0);
  // The file reads as count 1 and then polyline {4, 5}. The list shrinks to one entry, dropping
  // {8}, and the ids are appended to the {9} already there rather than replacing it.
  EXPECT_EQ(lines, (chain_list{{9, 4, 5}}));
}

TEST(FeatureFile, ReadFailuresReportTheFileAndLeaveOutputsUntouched)
{
  tess_test::temp_dir dir;
  struct bad_case {
    const char* what;
    std::string text;
  };
  const bad_case cases[] = {
      {"missing file", ""},
      {"truncated line", "2\n3\n1 2 3\n3\n4 5"},
      {"count of 10^12", "1000000000000\n2\n1 2\n"},
      {"vertex count of 10^12", "1\n1000000000000\n1 2\n"},
      {"word", "1\n2\n1 two\n"},
      {"negative id", "1\n2\n1 -2\n"},
      {"id above 2^64-1", "1\n2\n1 18446744073709551616\n"},
      {"trailing letters", "1\n2\n3 4x\n"},
      {"missing first count", "x\n"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool missing = std::string(c.what) == "missing file";
    const std::string file = dir.file(missing ? "absent.fl" : "bad.fl");
    // The missing case writes nothing and points at a name never created, which drives the
    // can-not-open message.
    if (!missing) tess_test::write_file(file, c.text);

    // Outputs are filled beforehand and checked after the calls, to show that a failing read
    // leaves them exactly as they were.
    matrix<size_t> edges = edges_of({{7, 8}});
    chain_list lines{{7}}, segments{{7}};
    tess_test::output_capture cap;
    EXPECT_EQ(tolv::surf_feature::read_feature_lines(file, edges), tolv::surf_feature::read_feature_code::edges);
    EXPECT_EQ(tolv::surf_feature::read_feature_lines(file, lines), tolv::surf_feature::read_feature_code::chains);
    EXPECT_EQ(tolv::io::read_feature_lines(file, segments), tolv::io::read_feature_lines_code::unreadable);
    const std::string out = cap.out();
    const std::string err = cap.err();
    EXPECT_EQ(out, "");
    const std::string expected = std::string("# [ ERROR: read features ] ") +
                                 (missing ? "can not open the file: " : "bad or missing number in the file: ") + file +
                                 "\n";
    // Each of the three readers prints the same single line to stderr and nothing to stdout.
    EXPECT_EQ(err, expected + expected + expected);
    EXPECT_EQ(elements(edges), (std::vector<size_t>{7, 8}));
    EXPECT_EQ(lines, chain_list{{7}});
    EXPECT_EQ(segments, chain_list{{7}});
  }
}

TEST(FeatureFile, HugeIdsAreReadAndLinked)
{
  tess_test::temp_dir dir;
  // Edges (max_id, 3) and (10^12, 5); both ids fit in size_t and must come through exactly.
  tess_test::write_file(dir.file("huge.fl"), "2\n2\n18446744073709551615 3\n2 1000000000000 5\n");
  const read_all r(dir.file("huge.fl"));
  ASSERT_EQ(r.edges_status, 0);
  EXPECT_EQ(elements(r.edges), (std::vector<size_t>{max_id, 3, 1000000000000, 5}));

  chain_list chains;
  matrix<size_t> edge_chain;
  EXPECT_EQ(tolv::surf_feature::get_feature_chains(r.edges, chains, edge_chain), 0);
  // The two edges share no vertex, so they form two chains, each starting from its smaller end.
  EXPECT_EQ(chains, (chain_list{{3, max_id}, {5, 1000000000000}}));
  EXPECT_EQ(elements(edge_chain), (std::vector<size_t>{0, 1}));
}

TEST(FeatureChains, LinkingCases)
{
  struct chain_case {
    const char* what;
    std::vector<std::pair<size_t, size_t>> edges;
    chain_list chains;
    std::vector<size_t> edge_chain;
  };
  // Each case gives the edges, the chains expected, and the chain index of each edge in input
  // order. "paths before loops": the open path (2,1) becomes chain 0 although it is listed last.
  // "path through a branch": vertex 3 has three edges, so chains stop there and 1-2-3, 3-4 and 3-5
  // come out separately.
  const chain_case cases[] = {
      {"path from its smaller end", {{5, 3}, {3, 9}}, {{5, 3, 9}}, {0, 0}},
      {"closed loop", {{2, 7}, {7, 4}, {4, 2}}, {{2, 7, 4, 2}}, {0, 0, 0}},
      {"star", {{0, 1}, {0, 2}, {0, 3}}, {{0, 1}, {0, 2}, {0, 3}}, {0, 1, 2}},
      {"loop hanging at a branch", {{0, 1}, {1, 2}, {2, 0}, {0, 3}}, {{0, 1, 2, 0}, {0, 3}}, {0, 0, 0, 1}},
      {"paths before loops", {{10, 11}, {11, 12}, {12, 10}, {2, 1}}, {{1, 2}, {10, 11, 12, 10}}, {1, 1, 1, 0}},
      {"loop walked from its earliest edge", {{6, 4}, {5, 6}, {4, 5}}, {{6, 4, 5, 6}}, {0, 0, 0}},
      {"path through a branch", {{1, 2}, {2, 3}, {3, 4}, {3, 5}}, {{1, 2, 3}, {3, 4}, {3, 5}}, {0, 0, 1, 2}},
  };
  for (const chain_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The {99} entry must vanish, which shows the chains are replaced rather than appended.
    chain_list chains{{99}};
    matrix<size_t> edge_chain;
    EXPECT_EQ(tolv::surf_feature::get_feature_chains(edges_of(c.edges), chains, edge_chain), 0);
    EXPECT_EQ(chains, c.chains);
    // edge_chain is reshaped to one row per input edge and a single column.
    EXPECT_EQ(edge_chain.rows(), static_cast<long>(c.edges.size()));
    EXPECT_EQ(edge_chain.cols(), 1);
    EXPECT_EQ(elements(edge_chain), c.edge_chain);
  }
}

TEST(FeatureChains, RepeatedEdgesAndSelfLoopsAreReportedAndIgnored)
{
  chain_list chains;
  matrix<size_t> edge_chain;
  tess_test::output_capture cap;
  // (2,1) and the second (1,2) repeat the first edge, and (3,3) is a self-loop. Both are reported
  // on stderr and left out of linking, so one chain {1,2} remains.
  tolv::surf_feature::get_feature_chains(edges_of({{1, 2}, {2, 1}, {3, 3}, {1, 2}}), chains, edge_chain);
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(cap.err(),
            "-- find a similar line: 2 1 at line 1; 2 segments repeat an earlier one, ignored\n"
            "-- Find a line with the same two points: 3, 3; 1 segment joins a vertex to itself, ignored\n");
  EXPECT_EQ(chains, (chain_list{{1, 2}}));
  // With edge_chain empty on entry, the ignored edges end up with index 0 too.
  EXPECT_EQ(elements(edge_chain), (std::vector<size_t>{0, 0, 0, 0}));

  // Storage of the right size is kept: an ignored edge keeps its all-ones entry.
  matrix<size_t> kept(2, 1);
  kept(0) = max_id;
  kept(1) = max_id;
  tess_test::output_capture cap2;
  tolv::surf_feature::get_feature_chains(edges_of({{1, 2}, {2, 1}}), chains, kept);
  EXPECT_EQ(cap2.out(), "-- ERROR lines type, id:1\n");
  // Capture is ended before the remaining checks, so later output is not held.
  cap2.stop();
  // Only the first edge was linked, so the second entry keeps max_id.
  EXPECT_EQ(elements(kept), (std::vector<size_t>{0, max_id}));
}

TEST(FeatureChains, NoEdgesLeavesOutputsUntouched)
{
  chain_list chains{{4}};
  matrix<size_t> edge_chain(3, 1);
  tess_test::output_capture cap;
  // With no edges the call prints a notice, returns 0, and touches neither output: the {4} chain
  // and the 3 rows stay.
  EXPECT_EQ(tolv::surf_feature::get_feature_chains(matrix<size_t>(2, 0), chains, edge_chain), 0);
  EXPECT_EQ(cap.out(), "-- there is no fl.\n");
  EXPECT_EQ(chains, chain_list{{4}});
  EXPECT_EQ(edge_chain.rows(), 3);
}

TEST(FeatureWriter, PolylineLayout)
{
  tess_test::temp_dir dir;
  const std::string file = dir.file("out.fl");
  // A false return means success. Each chain is written as its size on one line and its ids
  // space-separated on the next, after a leading chain count.
  EXPECT_FALSE(tolv::surf_feature::write_feature_lines(file, chain_list{{4, 8, 15}, {15, 16}}));
  EXPECT_EQ(tess_test::read_file(file), "2\n3\n4 8 15\n2\n15 16\n");
  EXPECT_FALSE(tolv::surf_feature::write_feature_lines(file, chain_list{{}}));
  // An empty chain still writes its size 0 and an empty ids line.
  EXPECT_EQ(tess_test::read_file(file), "1\n0\n\n");
  EXPECT_FALSE(tolv::surf_feature::write_feature_lines(file, chain_list{}));
  EXPECT_EQ(tess_test::read_file(file), "0\n");
}

TEST(FeatureWriter, EdgesAreWrittenAsChains)
{
  tess_test::temp_dir dir;
  const std::string file = dir.file("out.fl");
  EXPECT_EQ(tolv::surf_feature::write_feature_lines(file, edges_of({{5, 3}, {3, 9}})), 0);
  // Edges are linked before writing, so (5,3),(3,9) becomes one chain 5 3 9, started from the
  // smaller end 5.
  EXPECT_EQ(tess_test::read_file(file), "1\n3\n5 3 9\n");

  tess_test::output_capture cap;
  EXPECT_EQ(tolv::surf_feature::write_feature_lines(file, matrix<size_t>(2, 0)), 0);
  EXPECT_EQ(cap.out(), "-- there is no fl.\n");
  EXPECT_EQ(tess_test::read_file(file), "0\n");

  // Written and read back: the same edges.
  const matrix<size_t> edges = edges_of({{0, 1}, {1, 2}, {2, 0}, {0, 3}});
  // The loop with a branch is written as chains {0,1,2,0} and {0,3}; reading them back yields the
  // pairs in the original order.
  ASSERT_EQ(tolv::surf_feature::write_feature_lines(file, edges), 0);
  matrix<size_t> back;
  ASSERT_EQ(tolv::surf_feature::read_feature_lines(file, back), 0);
  EXPECT_EQ(elements(back), elements(edges));
}

TEST(FeatureWriter, FailuresAreReported)
{
  tess_test::output_capture cap;
  // A true return means failure; the directory does not exist, so the file cannot be opened.
  EXPECT_TRUE(tolv::surf_feature::write_feature_lines("/nonexistent/dir/out.fl", chain_list{{1, 2}}));
  EXPECT_EQ(cap.err(), "# [ ERROR ] Write feature lines ERROR, can not open or create file: /nonexistent/dir/out.fl\n");

  tess_test::output_capture cap2;
  // /dev/full opens but every write fails, which exercises the write-error path of both overloads:
  // the chain overload returns true, and the edge overload returns write_lines.
  EXPECT_TRUE(tolv::surf_feature::write_feature_lines("/dev/full", chain_list{{1, 2}}));
  EXPECT_EQ(tolv::surf_feature::write_feature_lines("/dev/full", edges_of({{1, 2}})),
            tolv::surf_feature::write_feature_code::write_lines);
  const std::string err = cap2.err();
  EXPECT_NE(err.find("can not write file: /dev/full"), std::string::npos) << err;
}

TEST(FeatureVtk, SegmentsWithDefaultPrecision)
{
  tess_test::temp_dir dir;
  const std::string file = dir.file("fl.vtk");
  matrix<double> verts(3, 3), values(2, 1);
  // The vertex matrix starts at zero, so vertex 1 is (1,0,0) and vertex 2 is (0,1,0), as the
  // POINTS block shows.
  verts(0, 1) = 1;
  verts(1, 2) = 1;
  values(0) = 0.5;
  // One value per edge; 1/3 is printed with six significant digits as 0.333333.
  values(1) = 1.0 / 3;
  ASSERT_EQ(tolv::surf_feature::write_feature_lines_to_vtk(file, edges_of({{0, 1}, {1, 2}}), verts, values), 0);
  // CELLS 2 6 means two cells and six integers in total, each cell being its size 2 plus two ids;
  // cell type 3 is the VTK line.
  EXPECT_EQ(tess_test::read_file(file),
            "# vtk DataFile Version 2.0\nTRI\nASCII\n\nDATASET UNSTRUCTURED_GRID\n"
            "POINTS 3 float\n0 0 0\n1 0 0\n0 1 0\n"
            "CELLS 2 6\n2 0 1\n2 1 2\n"
            "CELL_TYPES 2\n3\n3\n"
            "CELL_DATA 2\nSCALARS feature_lines float\nLOOKUP_TABLE feature_lines\n0.5\n0.333333\n");

  tess_test::output_capture cap;
  EXPECT_EQ(tolv::surf_feature::write_feature_lines_to_vtk("/nonexistent/fl.vtk", edges_of({}), verts, values),
            tolv::surf_feature::write_feature_code::write_vtk);
  EXPECT_EQ(cap.err(), "# [ ERROR ] Can't open file: /nonexistent/fl.vtk .\n");
  tess_test::output_capture cap2;
  EXPECT_EQ(tolv::surf_feature::write_feature_lines_to_vtk("/dev/full", edges_of({}), verts, values),
            tolv::surf_feature::write_feature_code::write_vtk);
  // Only the return code is checked for /dev/full; the capture is stopped without looking at the
  // message.
  cap2.stop();
}

TEST(MeshEdgeType, BoundaryWinsOverFeatureAndOutOfRangePairsAreSkipped)
{
  // A unit square split along (1, 2): edges (0,1) (0,2) (1,2) (1,3) (2,3) are
  // numbered 0..4; only (1, 2) is interior.
  const std::vector<double> verts{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  // Face ids {0,1,2,2,1,3} with valence 3 give two triangles sharing the diagonal (1, 2).
  const auto mesh = tolv::mesh::create_mesh_with_vec<tolv::mesh::s_polygon_mesh<3, 'T'>>(verts, {0, 1, 2, 2, 1, 3}, 3);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->edges_num, 5u);

  // The one-entry vector is resized to one type per mesh edge.
  std::vector<char> edge_type{'x'};
  tess_test::output_capture cap;
  // (2,1) matches the interior edge and marks it 'f'. (0,1) is on the boundary and stays 'b'.
  // (0,3) is not a mesh edge and changes nothing without a warning. The two pairs with ids of 4 or
  // more are warned about and skipped.
  EXPECT_EQ(
      tolv::surf_feature::set_mesh_edge_type(*mesh, edges_of({{2, 1}, {0, 1}, {0, 3}, {5, 1}, {max_id, 0}}), edge_type),
      0);
  EXPECT_EQ(cap.err(),
            "-- [ WARNING ] feature edge (5, 1) is beyond the 4 mesh vertices, skipped.\n"
            "-- [ WARNING ] feature edge (18446744073709551615, 0) is beyond the 4 mesh vertices, skipped.\n");
  EXPECT_EQ(edge_type, (std::vector<char>{'b', 'b', 'f', 'b', 'b'}));

  tolv::surf_feature::set_mesh_edge_type(*mesh, matrix<size_t>(2, 0), edge_type);
  // With no feature edges, the interior edge becomes 'o' and boundary edges keep 'b'.
  EXPECT_EQ(edge_type, (std::vector<char>{'b', 'b', 'o', 'b', 'b'}));
}
