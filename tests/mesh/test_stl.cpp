/*
 * Checks that binary and ASCII STL read into a 3-row vertex matrix and a 3-row face matrix, with
 * corners that fall within a small tolerance welded into one vertex. binary_stl builds binary
 * inputs byte by byte through put_u32 and put_float, and ascii_facets builds ASCII inputs. Each is
 * written to a temporary folder and passed to read_stl, which gathers the status, both captured
 * streams and the outputs. Refused files are checked for their code and message and, with outputs
 * preset to 1 x 1 or left empty, for leaving them unfilled. Fixture files compare the two formats
 * on one mesh.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/read_stl_file.hpp"
#include "tests/support/test_support.hpp"

using pelmora::matrix::matrix;

namespace {

using tri = std::array<std::array<float, 3>, 3>;

// Appends v as four bytes, least significant first, the byte order of binary STL.
void put_u32(std::string& s, uint32_t v)
{
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Copies the float's own bit pattern through memcpy and writes it as a 32-bit value.
void put_float(std::string& s, float f)
{
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  put_u32(s, bits);
}

// The header is cut or padded with NUL bytes to 80; count is written as given, so it may differ
// from tris.size(). Each record is a zero normal, three corners and a 2-byte zero attribute, 50
// bytes, so two triangles make 84 + 100 = 184.
std::string binary_stl(const std::string& header, const std::vector<tri>& tris, uint32_t count)
{
  std::string s = header;
  s.resize(80, '\0');
  put_u32(s, count);
  for (const tri& t : tris) {
    for (int i = 0; i < 3; ++i) put_float(s, 0.f);
    for (const auto& p : t)
      for (float c : p) put_float(s, c);
    s += std::string(2, '\0');
  }
  return s;
}

struct stl_result {
  int status;
  std::string out, err;
  matrix<double> V;
  matrix<size_t> F;
};

stl_result read_stl(const std::string& file)
{
  stl_result r;
  tess_test::output_capture cap;
  r.status = tolv::io::read_stl_file(file, r.V, r.F);
  r.out = cap.out();
  r.err = cap.err();
  return r;
}

std::vector<size_t> elements(const matrix<size_t>& m) { return std::vector<size_t>(m.begin(), m.end()); }

// A loop may hold any number of vertex lines, so malformed facets can be built; the normal is
// always 0 0 1.
std::string ascii_facets(const std::vector<std::vector<std::string>>& loops)
{
  std::string s = "solid test\n";
  for (const auto& loop : loops) {
    s += "  facet normal 0 0 1\n    outer loop\n";
    for (const auto& v : loop) s += "      vertex " + v + "\n";
    s += "    endloop\n  endfacet\n";
  }
  return s + "endsolid test\n";
}

}  // namespace

TEST(StlBinary, SharedCornersWeldEvenWithASolidHeader)
{
  tess_test::temp_dir dir;
  const tri a{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  const tri b{{{0, 1, 0}, {1, 0, 0}, {1, 1, 0}}};
  // The header starts with solid, yet 184 bytes is the size of a binary file of 2 records.
  const std::string bytes = binary_stl("solid looks like text", {a, b}, 2);
  ASSERT_EQ(bytes.size(), 184u);
  tess_test::write_file(dir.file("two.stl"), bytes);
  const stl_result r = read_stl(dir.file("two.stl"));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "face num: 2\nvert num: 4\n");
  EXPECT_EQ(r.V.rows(), 3);
  EXPECT_EQ(r.V.cols(), 4);
  EXPECT_EQ(r.F.rows(), 3);
  // Corners are numbered in first-seen order: b reuses 2 and 1 for (0, 1, 0) and (1, 0, 0) and
  // adds 3 for (1, 1, 0).
  EXPECT_EQ(elements(r.F), (std::vector<size_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(std::vector<double>(r.V.begin(), r.V.end()), (std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
}

TEST(StlBinary, ZeroTriangles)
{
  tess_test::temp_dir dir;
  // 84 bytes: the header and a count of 0.
  tess_test::write_file(dir.file("empty.stl"), binary_stl("", {}, 0));
  const stl_result r = read_stl(dir.file("empty.stl"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "face num: 0\nvert num: 0\n");
  EXPECT_EQ(r.V.rows(), 3);
  EXPECT_EQ(r.V.cols(), 0);
  EXPECT_EQ(r.F.rows(), 3);
  EXPECT_EQ(r.F.cols(), 0);
}

TEST(StlFormat, RejectedFilesLeaveOutputsUntouched)
{
  tess_test::temp_dir dir;
  const tri a{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  // 183 bytes, one short of the 184 that two records need, with no solid at the start; this case
  // expects not_stl rather than cut short.
  std::string short_by_one = binary_stl("binary", {a, a}, 2);
  short_by_one.pop_back();
  struct bad_case {
    const char* what;
    std::string bytes;
    int code;
  };
  // 0x80000001 records of 50 bytes is 25 x 2^32 + 50 bytes, which wraps to 50 in 32 bits, so 84 +
  // 50 matches the real 134 bytes; the reader must still refuse it.
  const bad_case cases[] = {
      {"183 bytes for 2 triangles, no solid", short_by_one, tolv::io::read_stl_code::not_stl},
      {"fewer than 84 bytes", "solid x\n", tolv::io::read_stl_code::cut_short},
      {"count that wraps around to the file size", binary_stl("binary", {a}, 0x80000001u),
       tolv::io::read_stl_code::cut_short},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    tess_test::write_file(dir.file("bad.stl"), c.bytes);
    stl_result r;
    // Outputs start at 1 x 1 to show that a refused file leaves them unchanged.
    r.V.resize(1, 1);
    r.F.resize(1, 1);
    tess_test::output_capture cap;
    EXPECT_EQ(tolv::io::read_stl_file(dir.file("bad.stl"), r.V, r.F), c.code);
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(r.V.size(), 1);
    EXPECT_EQ(r.F.size(), 1);
  }

  const stl_result missing = read_stl(dir.file("absent.stl"));
  EXPECT_EQ(missing.status, tolv::io::read_stl_code::cannot_open);
  // An absent file is reported on stdout, with no space after the colon.
  EXPECT_EQ(missing.out, "Can't open file:" + dir.file("absent.stl") + "\n");

  // A device that never ends is refused before it is read.
  const stl_result device = read_stl("/dev/zero");
  EXPECT_EQ(device.status, tolv::io::read_stl_code::cannot_open);
  EXPECT_EQ(device.err, "# [ ERROR: read stl ] not a regular file (a device, pipe or folder): /dev/zero\n");
}

TEST(StlBinary, RecordCutShort)
{
  tess_test::temp_dir dir;
  const tri a{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  tess_test::write_file(dir.file("one.stl"), binary_stl("", {a}, 1));
  matrix<double> V(1, 1);
  matrix<size_t> F(1, 1);
  tess_test::output_capture cap;
  // The count 2 is passed directly while the file holds one record.
  EXPECT_EQ(tolv::io::read_stl_file_binary(dir.file("one.stl"), 2, V, F), tolv::io::read_stl_code::cut_short);
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(V.size(), 1);
  EXPECT_EQ(F.size(), 1);
}

TEST(StlBinary, NonFiniteCornersAreRejected)
{
  tess_test::temp_dir dir;
  // NaN, +inf and -inf, each placed in one corner.
  const float nan = std::nanf(""), inf = HUGE_VALF;
  const tri cases[] = {
      {{{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}}},
      {{{0, inf, 0}, {1, 0, 0}, {0, 1, 0}}},
      {{{0, 0, 0}, {1, 0, -inf}, {0, 1, 0}}},
  };
  for (const tri& t : cases) {
    tess_test::write_file(dir.file("bad.stl"), binary_stl("solid", {t}, 1));
    const stl_result r = read_stl(dir.file("bad.stl"));
    EXPECT_EQ(r.status, tolv::io::read_stl_code::not_finite);
    EXPECT_EQ(r.out, "-- [ ERROR: read stl ] a corner coordinate that is not a finite number in the file: " +
                         dir.file("bad.stl") + "\n");
    // r is freshly made, so size 0 means nothing was stored.
    EXPECT_EQ(r.V.size(), 0);
  }
}

TEST(StlAscii, OneFacet)
{
  tess_test::temp_dir dir;
  tess_test::write_file(dir.file("one.stl"), ascii_facets({{"0 0 0", "1 0 0", "0 1 0"}}));
  const stl_result r = read_stl(dir.file("one.stl"));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "face num: 1\nvert num: 3\n");
  EXPECT_EQ(elements(r.F), (std::vector<size_t>{0, 1, 2}));
}

TEST(StlAscii, WeldTolerance)
{
  tess_test::temp_dir dir;
  struct weld_case {
    const char* what;
    std::string p, q;
    bool weld;
  };
  // The cases bound the tolerance between 9.9e-10, which welds, and 1.05e-9, which does not. The
  // mid-cell case welds with two coordinates each 9e-10 off, a straight-line gap near 1.27e-9, so
  // the cases imply a per-coordinate test. The 2^24 pair, about 1.86e-9 apart, stays split, so the
  // tolerance does not grow with magnitude.
  const weld_case cases[] = {
      {"5e-10 apart", "1 2 3", "1 2.0000000005 3", true},
      {"1e-8 apart", "1 2 3", "1 2.00000001 3", false},
      {"either side of zero", "-3e-10 0 0", "3e-10 0 0", true},
      {"either side of a grid line", "0.0000000316 5 5", "0.0000000324 5 5", true},
      // Weld cells are 2^-28 wide with sides at (m + 1/2) 2^-28.
      {"across the cell side at 2^-29", "1.4626e-9 5 5", "2.2626e-9 5 5", true},
      {"across a negative cell side, 9.9e-10", "5 -2.3576e-9 5", "5 -1.3676e-9 5", true},
      {"across a cell side, 1.05e-9", "5 5 1.3376e-9", "5 5 2.3876e-9", false},
      {"float coordinate mid-cell", "0.5 0.25 0.125", "0.5000000009 0.2499999991 0.125", true},
      {"2^24 and its lower neighbour", "16777216 0 0", "16777215.999999998137354850769 0 0", false},
      {"equal large coordinates", "3e20 -7e30 1", "3e20 -7e30 1", true},
  };
  for (const weld_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both facets share (10, 10, 10); if p and q weld there are 4 vertices, else q becomes vertex
    // 3 of 5.
    tess_test::write_file(dir.file("w.stl"),
                          ascii_facets({{c.p, "10 10 10", "20 20 20"}, {c.q, "10 10 10", "30 0 0"}}));
    const stl_result r = read_stl(dir.file("w.stl"));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.V.cols(), c.weld ? 4 : 5);
    // F(0, 1) is the first corner of the second face, the one read from q.
    EXPECT_EQ(r.F(0, 1), c.weld ? 0u : 3u);
  }
}

TEST(StlAscii, PointJoinsTheLowestIdVertexWithinTolerance)
{
  tess_test::temp_dir dir;
  // Vertices 0 (x = 0) and 1 (x = 1.5e-9) are apart; 0.75e-9 is within
  // tolerance of both and joins vertex 0, whatever order the grid holds them.
  tess_test::write_file(dir.file("w.stl"), ascii_facets({{"0 0 0", "0.0000000015 0 0", "1 1 1"},
                                                         {"0.00000000075 0 0", "2 2 2", "3 3 3"}}));
  const stl_result r = read_stl(dir.file("w.stl"));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(elements(r.F), (std::vector<size_t>{0, 1, 2, 0, 3, 4}));
}

TEST(StlAscii, MalformedLoopsAreRejected)
{
  tess_test::temp_dir dir;
  struct bad_case {
    const char* what;
    std::string text;
    int code;
    std::string message;
  };
  // The no-loop file is padded with 90 blank lines to 117 bytes, past the 84 below which even a
  // file starting with solid was refused as cut short above.
  const bad_case cases[] = {
      {"four vertices", ascii_facets({{"0 0 0", "1 0 0", "1 1 0", "0 1 0"}}), tolv::io::read_stl_code::bad_loop,
       "-- [ ERROR: read stl ] a facet loop with 4 vertices instead of 3 in the file: "},
      {"two vertices", ascii_facets({{"0 0 0", "1 0 0"}}), tolv::io::read_stl_code::bad_loop,
       "-- [ ERROR: read stl ] a facet loop with 2 vertices instead of 3 in the file: "},
      {"bad number", ascii_facets({{"0 0 0", "1 zero 0", "1 1 0"}}), tolv::io::read_stl_code::bad_vertex,
       "-- [ ERROR: read stl ] a vertex line without three numbers in the file: "},
      {"no loop", "solid empty\n" + std::string(90, '\n') + "endsolid empty\n", tolv::io::read_stl_code::no_loop,
       "-- [ ERROR: read stl ] no facet loop in the file: "},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    tess_test::write_file(dir.file("bad.stl"), c.text);
    const stl_result r = read_stl(dir.file("bad.stl"));
    EXPECT_EQ(r.status, c.code);
    EXPECT_EQ(r.out, c.message + dir.file("bad.stl") + "\n");
    // A refused ASCII file stores no vertices.
    EXPECT_EQ(r.V.size(), 0);
  }
}

TEST(StlFiles, BinaryAndAsciiGiveTheSameMesh)
{
  const stl_result bin = read_stl(tess_test::test_data("meshes/stl_binary.stl"));
  const stl_result asc = read_stl(tess_test::test_data("meshes/stl_ascii.stl"));
  ASSERT_EQ(bin.status, 0);
  ASSERT_EQ(asc.status, 0);
  EXPECT_EQ(bin.out, "face num: 46\nvert num: 25\n");
  EXPECT_EQ(asc.out, "face num: 46\nvert num: 25\n");
  ASSERT_EQ(bin.V.cols(), 25);
  ASSERT_EQ(asc.V.cols(), 25);
  EXPECT_EQ(elements(bin.F), elements(asc.F));
  // Binary holds floats and ASCII holds text, so coordinates are compared to 1e-6 rather than
  // exactly.
  for (long k = 0; k < bin.V.size(); ++k) EXPECT_NEAR(bin.V(k), asc.V(k), 1e-6) << k;
}

TEST(StlFiles, BackToBackAndQuadLoop)
{
  const stl_result b2b = read_stl(tess_test::test_data("meshes/back_to_back.stl"));
  ASSERT_EQ(b2b.status, 0);
  EXPECT_EQ(b2b.V.cols(), 6);
  EXPECT_EQ(b2b.F.cols(), 10);

  const std::string quad = tess_test::test_data("meshes/stl_quad_loop.stl");
  const stl_result r = read_stl(quad);
  EXPECT_EQ(r.status, tolv::io::read_stl_code::bad_loop);
  // find is used, since the message may follow other output.
  EXPECT_NE(r.out.find("a facet loop with 4 vertices instead of 3 in the file: " + quad), std::string::npos) << r.out;
}
