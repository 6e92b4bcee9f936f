// Frame drawings: glyph layout, arm lengths and codes, and every failure.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "frame/draw_frame.hpp"
#include "geometry/mesh_measure.hpp"
#include "tests/frame/frame_fixtures.hpp"
#include "tests/frame/frame_test_io.hpp"
#include "tests/support/test_support.hpp"

namespace sf = tolv::surf_frame;
using namespace frame_test;

namespace {

// Mean edge length of the mesh, taken from its vertex and face matrices. Every test below uses it
// as h, the scale that drawn arm lengths are checked against.
double average_edge(const tri_mesh& mesh) { return tolv::mesh::average_edge_length(*mesh.verts, *mesh.faces, 3); }

}  // namespace

// Checks that a face arm is 0.2 * ratio * h * (direction length / average frame length). It also
// checks the point and cell layout and the stdout report.
TEST(DrawFrame, FaceFramesScaleByTheAverageFrameLength)
{
  const auto mesh = planar_grid(1, 1);
  ASSERT_TRUE(mesh);
  const double h = average_edge(*mesh);
  // Lengths 1, 2, 0.5, 0.5: the average frame length is 1.
  const dmat F = frame_matrix(6, 2, {1, 0, 0, 0, 2, 0, 0, 0.5, 0, -0.5, 0, 0});
  tess_test::temp_dir dir;
  // Both ratios write the same path, so the second drawing must fully replace the first for the
  // parsed counts and lengths to match.
  for (double ratio : {1.0, 2.5}) {
    const std::string path = dir.file("face.vtk");
    const run_result r = run([&] { return sf::draw_face_frame_to_vtk(*mesh, F, path, ratio); });
    ASSERT_EQ(r.code, 0);
    std::ostringstream want;
    // The report must match exactly, so h is formatted here with the same default stream precision
    // the drawer uses.
    want << "-- average ff length: 1\n-- mesh faces num: 2\n-- mesh verts num: 4\n-- average edge length: " << h
         << "\n-- ratio : " << ratio << "\n";
    EXPECT_EQ(r.out, want.str());
    const vtk_lines d = parse_drawing(path);
    // 10 points: the 2 face centres first, then 4 arm tips per face at 2 + 4f + j. 8 cells: one
    // line per arm, from centre f to its tip.
    ASSERT_EQ(d.points.size(), 10u);
    ASSERT_EQ(d.cells.size(), 8u);
    EXPECT_EQ(d.data_name, "surf_frame_data");
    const double lengths[2][2] = {{1, 2}, {0.5, 0.5}};
    for (size_t f = 0; f < 2; ++f) {
      double c[3];
      mesh->cal_face_center(f, c);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(d.points[f][k], c[k], 1e-5);
      for (size_t j = 0; j < 4; ++j) {
        const size_t cell = 4 * f + j;
        EXPECT_EQ(d.cells[cell].first, f);
        EXPECT_EQ(d.cells[cell].second, 2 + 4 * f + j);
        // Each arm's code is its index j. Arms j and j+2 share the length lengths[f][j % 2], and
        // for d0 the tips are mirror images about the centre.
        EXPECT_EQ(d.codes[cell], double(j));
        // For example, face 0, arm 1 with ratio 2.5 gives 0.2 * 2.5 * h * 2 = h.
        EXPECT_NEAR(arm_length(d, cell), 0.2 * ratio * h * lengths[f][j % 2], 1e-5);
      }
      // +d0 and -d0 lie on opposite sides of the centre.
      const auto &plus = d.points[2 + 4 * f], &minus = d.points[2 + 4 * f + 2];
      // The tips are symmetric about the centre when the sum of the two tip coordinates equals
      // twice the centre coordinate.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(plus[k] + minus[k], 2 * c[k], 1e-5);
    }
  }
}

// Vertex arms ignore the stored lengths. Each of the 4 arms per vertex is 0.2h, whether d0 has
// length 3 or 21 and d1 has length about 0.014.
TEST(DrawFrame, VertexFramesHaveArmsOfAFifthOfTheEdgeLength)
{
  const auto mesh = hex_fan();
  ASSERT_TRUE(mesh);
  const double h = average_edge(*mesh);
  // One column per vertex of the 7-vertex fan. d0 = (3(v+1), 0, 0) and d1 = (0, 0.01, 0.01). Unset
  // entries stay zero, as the other tests here rely on.
  dmat F(6, 7);
  for (long v = 0; v < 7; ++v) {
    F(0, v) = 3.0 * (v + 1);
    F(4, v) = 0.01;
    F(5, v) = 0.01;
  }
  tess_test::temp_dir dir;
  const std::string path = dir.file("vert.vtk");
  const run_result r = run([&] { return sf::draw_vert_frame_to_vtk(*mesh, F, path); });
  ASSERT_EQ(r.code, 0);
  const vtk_lines d = parse_drawing(path);
  // 35 points = 7 vertex positions followed by 4 tips for each of the 7 vertices; 28 cells = 4
  // lines per vertex.
  ASSERT_EQ(d.points.size(), 35u);
  ASSERT_EQ(d.cells.size(), 28u);
  for (size_t c = 0; c < 28; ++c) {
    EXPECT_NEAR(arm_length(d, c), 0.2 * h, 1e-5) << c;
    EXPECT_EQ(d.codes[c], double(c % 4));
  }
  // The first 7 points are the vertex positions themselves, compared against the mesh's vertex
  // matrix column by column.
  for (size_t v = 0; v < 7; ++v)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(d.points[v][k], (*mesh->verts)(k, v), 1e-6);
}

// Face 1 of F has d0 = 0. The face drawer and the vertex drawer must both refuse before touching
// the file; the non-orthogonal drawer draws such a frame anyway.
TEST(DrawFrame, ZeroDirections)
{
  const auto mesh = planar_grid(1, 1);
  ASSERT_TRUE(mesh);
  const double h = average_edge(*mesh);
  const dmat F = frame_matrix(6, 2, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0});
  tess_test::temp_dir dir;
  const std::string path = dir.file("kept.vtk");
  // Known content written beforehand, so that a rejected call can be seen to leave the file
  // untouched (checked after both refusals).
  tess_test::write_file(path, "old drawing");

  run_result r = run([&] { return sf::draw_face_frame_to_vtk(*mesh, F, path, 1.0); });
  EXPECT_EQ(r.code, sf::draw_frame_code::bad_input);
  EXPECT_EQ(r.err, "-- [ error ] small frame, draw vtk\n");
  dmat V(6, 4);
  // Every vertex gets d0 = (1,0,0) and d1 = (1,0,0). Vertex 2's d1 is then cut to (1e-10,0,0),
  // which the vertex drawer treats as too small.
  for (long v = 0; v < 4; ++v) V(0, v) = V(4, v) = 1.0;
  V(3, 2) = 1e-10;
  V(4, 2) = 0.0;
  r = run([&] { return sf::draw_vert_frame_to_vtk(*mesh, V, path); });
  EXPECT_EQ(r.code, sf::draw_frame_code::bad_input);
  // Unlike the face drawer, the vertex drawer rejects without writing anything to stderr.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tess_test::read_file(path), "old drawing");

  // Drawn as stored: the zero direction has arms of length zero.
  r = run([&] { return sf::draw_face_nonortho_frame_to_vtk(*mesh, F, path, -1.0); });
  ASSERT_EQ(r.code, 0);
  vtk_lines d = parse_drawing(path);
  ASSERT_EQ(d.cells.size(), 8u);
  // With ratio -1, a direction of length 1 gives 0.2h. Cells 4 and 6 are face 1's ±d0, the zero
  // vector, so their tips sit exactly on the centre; cell 5 is its d1 of length 1.
  EXPECT_NEAR(arm_length(d, 0), 0.2 * h, 1e-5);
  EXPECT_EQ(arm_length(d, 4), 0.0);
  EXPECT_EQ(arm_length(d, 6), 0.0);
  EXPECT_NEAR(arm_length(d, 5), 0.2 * h, 1e-5);

  // Any ratio other than -1 is the arm length itself, negative ones too.
  r = run([&] { return sf::draw_face_nonortho_frame_to_vtk(*mesh, F, path, -2.0); });
  ASSERT_EQ(r.code, 0);
  d = parse_drawing(path);
  // With ratio -2, face 0's unit d0 gives an arm of length 2, and the tip lies 2 along -x from
  // centre 0, so the sign flips the direction.
  EXPECT_NEAR(arm_length(d, 0), 2.0, 1e-5);
  EXPECT_NEAR(d.points[d.cells[0].second][0] - d.points[0][0], -2.0, 1e-5);
}

// Metric constraints: an empty set returns 0 with a notice and creates no file. Three constraint
// kinds are then drawn with their own codes, and a constraint naming an absent face is refused.
TEST(DrawFrame, MetricConstraints)
{
  const auto mesh = planar_grid(1, 1);
  ASSERT_TRUE(mesh);
  const double h = average_edge(*mesh);
  tess_test::temp_dir dir;
  const std::string path = dir.file("metric.vtk");

  sf::metric_cons_set cons;
  run_result r = run([&] { return sf::draw_face_metric_cons_to_vtk(*mesh, cons, path, 1.0); });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "-- [ Draw metric constraints ] there is no constraint.\n");
  EXPECT_FALSE(std::ifstream(path).good());

  // cross holds two directions in 6 rows (d0 = (1,0,0), d1 = (0,2,0)). aux and direction hold one
  // 3-row direction each: (1,0,0) on face 0 and (0,-1,0) on face 1.
  sf::face_metric_cons cross, aux, direction;
  cross.fid = 1;
  cross.dirs = frame_matrix(6, 1, {1, 0, 0, 0, 2, 0});
  aux.fid = 0;
  aux.dirs = dmat(3, 1);
  aux.dirs(0) = 1;
  direction.fid = 1;
  direction.dirs = dmat(3, 1);
  direction.dirs(1) = -1;
  cons.cross_cons = {cross};
  cons.aux_dir_cons = {aux};
  cons.dir_cons = {direction};
  r = run([&] { return sf::draw_face_metric_cons_to_vtk(*mesh, cons, path, -1.0); });
  ASSERT_EQ(r.code, 0);
  const vtk_lines d = parse_drawing(path);
  // 9 points: the cross centre with 4 tips, then a centre and one tip each for aux and direction.
  // The cells list shows that each constraint starts from its own centre point.
  ASSERT_EQ(d.points.size(), 9u);
  ASSERT_EQ(d.cells.size(), 6u);
  // Cross arms take codes 0 to 3, the aux direction 5 and the plain direction 6; code 4 does not
  // appear.
  EXPECT_EQ(d.codes, (std::vector<double>{0, 1, 2, 3, 5, 6}));
  const std::vector<std::pair<size_t, size_t>> cells = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {5, 6}, {7, 8}};
  EXPECT_EQ(d.cells, cells);
  // With ratio -1, cross arm 1 is d1 of length 2, so 0.4h; cell 4 is the unit aux direction, so
  // 0.2h.
  EXPECT_NEAR(arm_length(d, 1), 0.4 * h, 1e-5);
  EXPECT_NEAR(arm_length(d, 4), 0.2 * h, 1e-5);

  // planar_grid(1, 1) has only faces 0 and 1, so face 2 is refused with bad_input and a message
  // naming it.
  cons.dir_cons[0].fid = 2;
  r = run([&] { return sf::draw_face_metric_cons_to_vtk(*mesh, cons, path, 1.0); });
  EXPECT_EQ(r.code, sf::draw_frame_code::bad_input);
  EXPECT_EQ(r.err,
            "-- [ ERROR: draw face metric cons to vtk ] a constraint of face 2 has no such face or too few "
            "directions\n");
}

// One triangle with edges 1, 1 and √2, so h = (2+√2)/3. With n_sym 4, direction (2,0,0) is drawn
// as 4 arms a quarter turn apart about the +z normal, each 0.25 * h * 2 = 0.5h long.
TEST(DrawFrame, SymmetricFrameTurnsAboutTheNormal)
{
  // Only the nonzero coordinates are set; the rest rely on the new matrix starting at zero.
  dmat verts(3, 3);  // (0, 0, 0), (1, 0, 0), (0, 1, 0)
  verts(0, 1) = 1.0;
  verts(1, 2) = 1.0;
  imat tri(3, 1);
  tri(0) = 0;
  tri(1) = 1;
  tri(2) = 2;
  dmat dirs(3, 1);
  dirs(0) = 2.0;
  tess_test::temp_dir dir;
  const std::string path = dir.file("sym.vtk");
  const run_result r = run([&] { return sf::draw_face_sym_frame_to_vtk(verts, tri, 4, dirs, path); });
  ASSERT_EQ(r.code, 0);
  // LV counts the 5 points (centre plus 4 tips) and LL counts the 4 lines.
  EXPECT_EQ(r.out, "-- faces num: 1\n-- LV size(): 5\n-- LL size(): 4\n");
  const vtk_lines d = parse_drawing(path);
  EXPECT_EQ(d.data_name, "n_sym");
  ASSERT_EQ(d.points.size(), 5u);
  ASSERT_EQ(d.codes, (std::vector<double>{0, 1, 2, 3}));
  const double h = (2 + std::sqrt(2.0)) / 3;
  const double want[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(d.cells[k], std::make_pair(size_t(0), k + 1));
    EXPECT_NEAR(arm_length(d, k), 0.25 * h * 2.0, 1e-5);
    // Tip k is offset by 0.5h * (cos 90k°, sin 90k°). k = 1 gives (0, 0.5h), so the turn is
    // counter-clockwise about +z.
    EXPECT_NEAR(d.points[k + 1][0] - d.points[0][0], 0.5 * h * want[k][0], 1e-5);
    EXPECT_NEAR(d.points[k + 1][1] - d.points[0][1], 0.5 * h * want[k][1], 1e-5);
  }
  EXPECT_NEAR(d.points[0][0], 1.0 / 3, 1e-6);
}

// 2D drawings from explicit centres or from mesh elements, their refusals, an empty field, and
// edge frames placed through a column-to-edge map.
TEST(DrawFrame, TwoDimensionalAndEdgeDrawings)
{
  const auto mesh = planar_grid(1, 1);
  ASSERT_TRUE(mesh);
  tess_test::temp_dir dir;
  const std::string path = dir.file("two.vtk");
  // Face 0 holds d0 = (1,0,0) and d1 = (0,1,0); face 1 holds d0 = (2,0,0) and d1 = (0,2,0). The
  // average frame length is (1+1+2+2)/4 = 1.5.
  const dmat F = frame_matrix(6, 2, {1, 0, 0, 0, 1, 0, 2, 0, 0, 0, 2, 0});

  // Two centres 3 apart along x (diagonal 3): arm = ratio * 3 / (sqrt 2 sqrt 2).
  dmat centres(3, 2);
  centres(0, 1) = 3.0;
  // With ratio 2 the base arm is 2*3/2 = 3. It is then scaled by length over the 1.5 average: cell
  // 0 gives 3*1/1.5 = 2, and cell 4 (face 1's d0) gives 3*2/1.5 = 4.
  run_result r = run([&] { return sf::draw_frame2d_to_vtk(centres, F, path, 2.0); });
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "-- len: 3\n-- ff   num: 2\n-- cens num: 2\n-- average ff length: 1.5\n-- start to write file...\n");
  vtk_lines d = parse_drawing(path);
  EXPECT_NEAR(arm_length(d, 0), 3.0 / 1.5, 1e-6);
  EXPECT_NEAR(arm_length(d, 4), 3.0 * 2 / 1.5, 1e-6);

  // The mesh has 4 vertices but F has 2 columns, so "vert" is incompatible. "edge" is not a type
  // this overload knows, and "face" matches the 2 faces.
  r = run([&] { return sf::draw_frame2d_to_vtk(*mesh, F, path, "vert", 1.0); });
  EXPECT_EQ(r.code, sf::draw_frame_code::bad_input);
  EXPECT_EQ(r.err, "-- [ ERROR ] the frame is not compatible with centers.\n");
  r = run([&] { return sf::draw_frame2d_to_vtk(*mesh, F, path, "edge", 1.0); });
  EXPECT_EQ(r.code, sf::draw_frame_code::bad_input);
  EXPECT_EQ(r.err, "-- [ ERROR ] no such type: edge\n");
  r = run([&] { return sf::draw_frame2d_to_vtk(*mesh, F, path, "face", 1.0); });
  EXPECT_EQ(r.code, 0);
  dmat zero = F;
  // Indices 9 and 10 are face 1's d1 x and y, so d1 becomes the zero vector. Note that this
  // message ends with a period, unlike the face drawer's.
  zero(1 * 6 + 3) = 0.0;
  zero(1 * 6 + 4) = 0.0;
  r = run([&] { return sf::draw_frame2d_to_vtk(centres, zero, path, 1.0); });
  EXPECT_EQ(r.code, sf::draw_frame_code::bad_input);
  EXPECT_EQ(r.err, "-- [ error ] small frame, draw vtk.\n");

  // No elements at all: an empty but complete file.
  r = run([&] { return sf::draw_frame2d_to_vtk(dmat(3, 0), dmat(6, 0), path, 1.0); });
  ASSERT_EQ(r.code, 0);
  // The header, counts and scalar section are all still written even though every count is 0.
  EXPECT_EQ(tess_test::read_file(path),
            "# vtk DataFile Version 2.0\nTRI\nASCII\n\nDATASET UNSTRUCTURED_GRID\nPOINTS 0 float\nCELLS 0 0\n"
            "CELL_TYPES 0\nCELL_DATA 0\nSCALARS surf_frame_data float\nLOOKUP_TABLE surf_frame_data\n");

  // Edge frames: columns past the edge count are placed by the map.
  const size_t ne = mesh->edges_num;
  // ne + 1 columns, each with d0 = (1,0,0) and d1 = 0. The extra column ne is mapped onto the
  // diagonal edge between vertices 0 and 3.
  dmat E(6, static_cast<long>(ne) + 1);
  for (long j = 0; j < E.cols(); ++j) E(0, j) = 1.0;
  const size_t diagonal = mesh->adj_verts_edge(0, 3);
  r = run([&] { return sf::draw_edge_frame_to_vtk(*mesh, E, {{ne, diagonal}}, path); });
  ASSERT_EQ(r.code, 0);
  d = parse_drawing(path);
  EXPECT_EQ(d.data_name, "edge_frame");
  // 5 points per column: the edge midpoint followed by 4 tips. The mapped column's midpoint is the
  // diagonal's middle, (0.5, 0.5).
  ASSERT_EQ(d.points.size(), 5 * (ne + 1));
  EXPECT_NEAR(d.points[5 * ne][0], 0.5, 1e-6);
  EXPECT_NEAR(d.points[5 * ne][1], 0.5, 1e-6);
  EXPECT_NEAR(arm_length(d, 0), 0.2 * average_edge(*mesh), 1e-5);
  // The edge drawer accepts a zero d1 and draws it with length 0, where the face drawer refuses
  // zero directions.
  EXPECT_EQ(arm_length(d, 1), 0.0);
  // Cell j of a column runs from its midpoint to tip j+1, so cell 2 of the extra column ends at
  // point 5ne + 3.
  EXPECT_EQ(d.cells[4 * ne + 2], std::make_pair(5 * ne, 5 * ne + 3));
  r = run([&] { return sf::draw_edge_frame_to_vtk(*mesh, E, {}, path); });
  EXPECT_EQ(r.code, sf::draw_frame_code::bad_input);
  // With an empty map, the extra column has no edge; for this grid ne is 5 (four sides and the
  // diagonal).
  EXPECT_EQ(r.err, "-- [ ERROR: draw edge frame to vtk ] no edge for frame column 5\n");
}

// A path in a missing folder makes every drawer fail with its own return code. The message prefix
// is shared by all drawers except the symmetric one, whose wording differs.
TEST(DrawFrame, FilesThatCannotBeOpened)
{
  const auto mesh = planar_grid(1, 1);
  ASSERT_TRUE(mesh);
  tess_test::temp_dir dir;
  const std::string bad = dir.file("no/such/folder/x.vtk");
  const dmat F = frame_matrix(6, 2, {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0});
  dmat V(6, 4);
  for (long v = 0; v < 4; ++v) V(0, v) = V(4, v) = 1.0;
  sf::metric_cons_set cons;
  // One direction constraint, because an empty set returns before opening any file, as the metric
  // test shows.
  cons.dir_cons.resize(1);
  cons.dir_cons[0].dirs = dmat(3, 1);
  imat tri(3, 1);
  // Triangle (0, 1, 2); entry 0 relies on the new matrix starting at zero.
  tri(1) = 1;
  tri(2) = 2;
  struct ocase {
    const char* name;
    std::function<int()> call;
    int code;
    std::string prefix;
  };
  const std::string cant = "# [ ERROR ] Can't open file: ";
  const std::vector<ocase> cases = {
      {"vertex", [&] { return sf::draw_vert_frame_to_vtk(*mesh, V, bad); }, sf::draw_frame_code::vert_frame_file, cant},
      {"2d", [&] { return sf::draw_frame2d_to_vtk(*mesh, F, bad, "face", 1.0); }, sf::draw_frame_code::frame2d_file,
       cant},
      {"metric", [&] { return sf::draw_face_metric_cons_to_vtk(*mesh, cons, bad, 1.0); },
       sf::draw_frame_code::metric_file, cant},
      {"face", [&] { return sf::draw_face_frame_to_vtk(*mesh, F, bad, 1.0); }, sf::draw_frame_code::face_frame_file,
       cant},
      {"nonortho", [&] { return sf::draw_face_nonortho_frame_to_vtk(*mesh, F, bad, 1.0); },
       sf::draw_frame_code::nonortho_file, cant},
      {"edge", [&] { return sf::draw_edge_frame_to_vtk(*mesh, dmat(6, 1), {}, bad); },
       sf::draw_frame_code::edge_frame_file, cant},
      {"sym", [&] { return sf::draw_face_sym_frame_to_vtk(*mesh->verts, tri, 4, dmat(3, 1), bad); },
       sf::draw_frame_code::sym_frame_file, "# [ ERROR ] Can not open file: "},
  };
  for (const auto& c : cases) {
    const run_result r = run(c.call);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.err, c.prefix + bad + "\n") << c.name;
  }
  // /dev/full opens but every write to it fails, so this checks the write-failure path and its
  // separate message. It runs only where the device exists.
  if (std::ifstream("/dev/full")) {
    const run_result r = run([&] { return sf::draw_face_frame_to_vtk(*mesh, F, "/dev/full", 1.0); });
    EXPECT_EQ(r.code, sf::draw_frame_code::face_frame_file);
    EXPECT_EQ(r.err, "# [ ERROR ] Can't write file: /dev/full\n");
  }
}
