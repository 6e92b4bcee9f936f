// OFF and OBJ reading: dialects, messages, failures.
#include "mesh/mesh_reader_tolv.hpp"
#include "tests/mesh/mesh_test_util.hpp"
#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace {

using mesh_test::ids;
using mesh_test::to_vec;
using tolv::io::mesh_reader;
namespace code = tolv::io::mesh_reader_code;
using reals = std::vector<double>;

// Holds everything one read gives back: the return code, what was printed to stdout and stderr,
// and each matrix flattened. The -1 defaults mean nothing was filled in yet.
struct read_result {
  int code = -1;
  std::string out, err;
  reals V;
  // V.rows() is expected to be 3 for the four-vertex square, so the row count gives the
  // coordinates per vertex, not the vertex count.
  long v_rows = -1;
  ids F, FS;
};

// Reads the file; the matrices start with a sentinel so that a failed read
// can be seen to leave them alone.
read_result read_path(const std::string& path)
{
  // Each matrix starts as 1 by 1 holding a marker value (-7, 77, 77). After a failed read, the
  // tests expect to find exactly these values again.
  pelmora::matrix::matrix<double> V(1, 1);
  pelmora::matrix::matrix<unsigned long> F(1, 1), FS(1, 1);
  V(0) = -7;
  F(0) = FS(0) = 77;
  read_result r;
  // The capture is created before the read, so out() and err() give what the reader printed, and
  // the exact message texts can be compared.
  tess_test::output_capture cap;
  r.code = mesh_reader::read(path, V, F, FS);
  r.out = cap.out();
  r.err = cap.err();
  // The flattened V is compared with lists of vertex after vertex coordinates, such as SQUARE.
  r.V = to_vec(V);
  r.v_rows = V.rows();
  r.F = to_vec(F);
  r.FS = to_vec(FS);
  return r;
}

// Reads text saved under file_name in a fresh folder.
read_result read_text(const std::string& file_name, const std::string& text, std::string* path_out = nullptr)
{
  // The folder is static, so all calls in the process share it. The same file_name is simply
  // rewritten by the next case that uses it.
  static tess_test::temp_dir dir;
  const std::string path = dir.file(file_name);
  tess_test::write_file(path, text);
  // The caller needs the full path because every error line ends with "of file: <path>".
  if (path_out) *path_out = path;
  return read_path(path);
}

// Reads `text` as `file_name` on `threads` OpenMP threads; for a `code` other
// than 0 expects that code, the one refusal line of reader `kind` with its
// reason and line, and the output left alone. True when the read succeeded
// as expected with code 0 (the caller checks the contents).
bool read_on_threads(const std::string& file_name, const std::string& text, int threads, const std::string& kind,
                     int code, const std::string& reason, std::size_t line, read_result& r)
{
  // The thread count is changed only around the read and put back at once, before any expectation
  // can fail. Later tests then run with the count they started with.
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  std::string path;
  r = read_text(file_name, text, &path);
  omp_set_num_threads(before);
  EXPECT_EQ(r.code, code) << r.err;
  // If the code differs, the message checks are skipped because the code check has already failed.
  // If code 0 was both expected and got, true tells the caller to check the contents. For example,
  // expecting off_bad_face and getting it goes on to the message check and returns false.
  if (r.code != code || code == 0) return r.code == 0 && code == 0;
  EXPECT_EQ(r.err,
            "# [ Error: read " + kind + " ] " + reason + ", line " + std::to_string(line) + " of file: " + path + "\n");
  // Only V is checked for the marker here; F and FS are not.
  EXPECT_EQ(r.V, reals{-7});  // left alone
  return false;
}

// The four corners of the unit square, one vertex per line. SQUARE below is what V should flatten
// to after reading them.
const std::string SQUARE_VERTS = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
const reals SQUARE = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

// A plain OFF file. Its messages have no end line, unlike the OBJ messages in
// ReadObj.TwoTrianglesAndMessages.
TEST(ReadOff, TwoTrianglesAndMessages)
{
  std::string path;
  const auto r = read_text("square.off", "OFF\n4 2 5\n" + SQUARE_VERTS + "3 0 1 2\n3 0 2 3\n", &path);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "-- [ Read file ] type: off\n# [ Start to read OFF file ]\n# verts: 4\n# faces: 2\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.V, SQUARE);
  // Three rows for four vertices: coordinates run along rows.
  EXPECT_EQ(r.v_rows, 3);
  EXPECT_EQ(r.F, (ids{0, 1, 2, 0, 2, 3}));
  // FS holds face offsets into F. Face k uses F[FS[k]] up to F[FS[k+1]], so {0, 3, 6} gives two
  // triangles and ends at F.size().
  EXPECT_EQ(r.FS, (ids{0, 3, 6}));
}

// One accepted OFF variant: the text and the V, F and FS it must give.
struct off_case {
  const char* what;
  std::string text;
  reals V;
  ids F, FS;
};

// Each text below must read with code 0 and nothing on stderr. Extra numbers on a line (colours,
// normals, trailing comments) are expected to be ignored. A face of count 0 gives an empty range,
// so FS repeats its offset ({0, 3, 3}). A quad after a triangle moves the end to 7.
TEST(ReadOff, AcceptedDialects)
{
  const ids two_tris = {0, 1, 2, 0, 2, 3};
  const std::string faces = "3 0 1 2\n3 0 2 3\n";
  // The "4 0 2 3 1" face in the mixed-sizes case adds four ids, so FS goes 0, 3, 7.
  const std::vector<off_case> cases = {
      {"comment and empty line before the counts",
       "OFF\n# made by hand\n\n4 2 5\n" + SQUARE_VERTS + faces,
       SQUARE,
       two_tris,
       {0, 3, 6}},
      {"counts on the OFF line", "OFF 4 2 5\n" + SQUARE_VERTS + faces, SQUARE, two_tris, {0, 3, 6}},
      {"counts after leading blanks", "OFF\n   4 2 5\n" + SQUARE_VERTS + faces, SQUARE, two_tris, {0, 3, 6}},
      {"counts without the edge count", "OFF\n4 2\n" + SQUARE_VERTS + faces, SQUARE, two_tris, {0, 3, 6}},
      {"no header line", "4 2 0\n" + SQUARE_VERTS + faces, SQUARE, two_tris, {0, 3, 6}},
      {"blank and comment lines everywhere",
       "OFF\n4 2 0\n\n# vertices\n0 0 0\n\n  1 0 0\n# more\n1 1 0\n0 1 0\n\n3 0 1 2\n  # faces\n\n3 0 2 3\n",
       SQUARE,
       two_tris,
       {0, 3, 6}},
      {"CRLF line ends",
       "OFF\r\n4 2 5\r\n0 0 0\r\n1 0 0\r\n1 1 0\r\n0 1 0\r\n3 0 1 2\r\n3 0 2 3\r\n",
       SQUARE,
       two_tris,
       {0, 3, 6}},
      {"COFF keyword with colours",
       "COFF 4 1 0\n0 0 0 255 0 0 255\n1 0 0 1 1 1 1\n1 1 0 0 0 0 0\n0 1 0 9 9 9 9\n3 0 1 2\n",
       SQUARE,
       {0, 1, 2},
       {0, 3}},
      {"lower-case keyword", "off 4 1\n" + SQUARE_VERTS + "3 0 1 2\n", SQUARE, {0, 1, 2}, {0, 3}},
      {"NOFF keyword with normals",
       "NOFF\n4 1 0\n0 0 0 0 0 1\n1 0 0 0 0 1\n1 1 0 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n",
       SQUARE,
       {0, 1, 2},
       {0, 3}},
      {"mixed face sizes",
       "OFF\n4 2 0\n" + SQUARE_VERTS + "3 0 1 2\n4 0 2 3 1\n",
       SQUARE,
       {0, 1, 2, 0, 2, 3, 1},
       {0, 3, 7}},
      {"face without vertices", "OFF\n4 2 0\n" + SQUARE_VERTS + "3 0 1 2\n0\n", SQUARE, {0, 1, 2}, {0, 3, 3}},
      {"vertex colour and face colour ignored", "OFF\n1 1 0\n1 2 3 255 0 0\n1 0 0.5 0.5 0.5\n", {1, 2, 3}, {0}, {0, 1}},
      {"signs, exponents, bare fractions", "OFF\n1 0 0\n+1.5e1 -2 .5\n", {15, -2, 0.5}, {}, {0}},
      {"no final newline", "OFF\n4 1 0\n" + SQUARE_VERTS + "3 0 1 2", SQUARE, {0, 1, 2}, {0, 3}},
      {"trailing comment after numbers",
       "OFF\n4 1 0 # counts\n" + SQUARE_VERTS + "3 0 1 2 # face\n",
       SQUARE,
       {0, 1, 2},
       {0, 3}},
  };
  // Every case writes to the same dialect.off in the shared folder, replacing the text of the
  // previous case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = read_text("dialect.off", c.text);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.V, c.V);
    EXPECT_EQ(r.F, c.F);
    EXPECT_EQ(r.FS, c.FS);
  }
}

// One refused file. The line is the one the error names, and 0 when the file has no line at all.
struct fail_case {
  const char* what;
  std::string text;
  int code;
  std::string reason;  // the error line is "<prefix><reason>, line N of file: <path>"
  int line;
};

// Every failure must name its reason, the line and the full path, and leave V, F and FS holding
// their markers.
TEST(ReadOff, MalformedFilesFailNamingFileAndLine)
{
  // Two vertices written with six decimals, enough only for the first two of the four announced.
  const std::string long_verts = "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n";
  const std::vector<fail_case> cases = {
      {"only comments", "OFF\n# nothing here\n\n", code::off_no_counts,
       "the file ends before the vertex and face counts", 3},
      {"empty file", "", code::off_no_counts, "the file ends before the vertex and face counts", 0},
      // Headers whose vertices are not three coordinates are named, where
      // "4OFF" was taken for a count and "nOFF" read its dimension as one.
      {"homogeneous header", "4OFF\n4 1 0\n0 0 0 1\n1 0 0 1\n1 1 0 1\n0 1 0 1\n3 0 1 2\n", code::off_bad_counts,
       "the header 4OFF gives each vertex a fourth (homogeneous) coordinate, which is not read; write the vertices as "
       "x y z under OFF",
       1},
      {"homogeneous header with colours", "C4OFF\n1 0 0\n0 0 0 1 0 0 0 1\n", code::off_bad_counts,
       "the header C4OFF gives each vertex a fourth (homogeneous) coordinate, which is not read; write the vertices as "
       "x y z under OFF",
       1},
      {"dimension header", "nOFF\n3\n4 1 0\n" + SQUARE_VERTS + "3 0 1 2\n", code::off_bad_counts,
       "the header nOFF gives the vertices' dimension on the next line, which is not read; write the vertices as x y z "
       "under OFF",
       1},
      {"one count", "OFF\n4\n" + SQUARE_VERTS, code::off_bad_counts,
       "the counts line needs the vertex and face counts as two integers", 2},
      {"word as count", "OFF\n4 x 0\n" + SQUARE_VERTS, code::off_bad_counts,
       "the counts line needs the vertex and face counts as two integers", 2},
      {"fraction as count", "OFF\n4 2.5 0\n" + SQUARE_VERTS, code::off_bad_counts,
       "the counts line needs the vertex and face counts as two integers", 2},
      {"count overflows", "OFF\n99999999999999999999999 1\n", code::off_bad_counts,
       "the counts line needs the vertex and face counts as two integers", 2},
      {"garbage counts", "OFF\n123456789 987654321 0\n0 0 0\n", code::off_counts_too_big,
       "the counts (123456789 vertices, 987654321 faces) do not fit in the file", 2},
      {"3 nv overflows", "OFF\n6148914691236517206 0\n0 0 0\n", code::off_counts_too_big,
       "the counts (6148914691236517206 vertices, 0 faces) do not fit in the file", 2},
      {"vertices missing", "OFF\n4 2 0\n" + long_verts, code::off_ends_early, "the file ends after 2 of 4 vertices", 4},
      {"faces missing", "OFF\n4 2 0\n" + SQUARE_VERTS + "3 0 1 2\n\n# end\n", code::off_ends_early,
       "the file ends after 1 of 2 faces", 9},
      {"two coordinates", "OFF\n2 0 0\n0.0000 0.0000\n1.000 2.000 3.000\n", code::off_bad_vertex,
       "a vertex line needs three numbers", 3},
      {"word as coordinate", "OFF\n2 0 0\n0 0 0\n1 y 3\n", code::off_bad_vertex, "a vertex line needs three numbers",
       4},
      {"coordinate nan", "OFF\n2 0 0\n0 0 0\n1 nan 3\n", code::off_bad_vertex,
       "vertex 1 has a coordinate that is not a finite number (nan)", 4},
      {"coordinate -inf", "OFF\n2 0 0\n-inf 0 0\n1 2 3\n", code::off_bad_vertex,
       "vertex 0 has a coordinate that is not a finite number (-inf)", 3},
      {"coordinate beyond a double", "OFF\n2 0 0\n0 0 0\n1 2 1e400\n", code::off_bad_vertex,
       "vertex 1 has a coordinate that is not a finite number (1e400)", 4},
      {"finite before a missing one", "OFF\n2 0 0\n0 0 0\n1e-400 2\n", code::off_bad_vertex,
       "a vertex line needs three numbers", 4},
      {"ids missing", "OFF\n4 1 0\n" + SQUARE_VERTS + "3 0 1\n", code::off_bad_face, "a face line needs 3 vertex ids",
       7},
      {"negative id", "OFF\n4 1 0\n" + SQUARE_VERTS + "3 0 -1 2\n", code::off_bad_face,
       "a face line needs 3 vertex ids", 7},
      {"no vertex count", "OFF\n4 1 0\n" + SQUARE_VERTS + "x 0 1 2\n", code::off_bad_face,
       "a face line needs its vertex count", 7},
  };
  // Each case reuses bad.off, and the expected error is built with the path read_text returns.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path;
    const auto r = read_text("bad.off", c.text, &path);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err,
              "# [ Error: read off ] " + c.reason + ", line " + std::to_string(c.line) + " of file: " + path + "\n");
    // A failed read is expected to leave all three matrices untouched.
    EXPECT_EQ(r.V, reals{-7});
    EXPECT_EQ(r.F, ids{77});
    EXPECT_EQ(r.FS, ids{77});
  }
}

// Lines far longer than any usual read chunk, both as a comment to skip and as data to keep.
TEST(ReadOff, LinesAcrossAndBeyondTheReadBuffer)
{
  // 200000 vertex lines (about 1.2 MB) and one polygon whose line (about
  // 1.3 MB) is longer than the reader's buffer, after a 3 MB comment.
  const std::size_t n = 200000;
  // 3 << 20 is 3 MiB of 'c' on one comment line before the counts.
  std::string text = "OFF\n# " + std::string(3 << 20, 'c') + "\n" + std::to_string(n) + " 2 0\n";
  // The x coordinate is i % 7, so each vertex can be checked by index.
  for (std::size_t i = 0; i < n; ++i) text += std::to_string(i % 7) + " 1 2\n";
  text += std::to_string(n);
  // The first face lists all n vertex ids in reverse order, from n − 1 down to 0.
  for (std::size_t i = 0; i < n; ++i) text += " " + std::to_string(n - 1 - i);
  text += "\n3 0 1 2\n";
  const auto r = read_text("big.off", text);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(r.V.size(), 3 * n);
  // Vertex 123456 has x = 123456 % 7 = 4.
  EXPECT_EQ(r.V[3 * 123456], 123456 % 7);
  EXPECT_EQ(r.V[3 * n - 1], 2.0);
  // n ids for the long face plus three for the triangle.
  ASSERT_EQ(r.F.size(), n + 3);
  EXPECT_EQ(r.F[0], n - 1);
  EXPECT_EQ(r.F[n - 1], 0u);
  // The long face covers F[0] to F[n], and the triangle covers F[n] to F[n + 3].
  EXPECT_EQ(r.FS, (ids{0, n, n + 3}));
}

// A file of several megabytes is read in blocks of lines, each cut into
// pieces parsed on the threads: the matrices, and the failure reported with
// its line, are those of one pass from the start, whatever the thread count
// and wherever the fault lies (early, late, in a later block).
TEST(ReadOff, LargeFileReadsAsOnePass)
{
  // About 7 MB of text, with comment lines, blank lines and CRLF ends scattered through it.
  const std::size_t nv = 150000, nf = 150000;  // about 7 MB: several blocks
  // Comment and blank lines, CRLF ends and a quad among the triangles.
  struct made {
    std::string text;
    std::size_t lines = 0;
    // 1-based line numbers of each vertex and face, recorded as the text grows, so each expected
    // error line is exact.
    std::vector<std::size_t> vertex_line, face_line;  // line of each vertex, face
  };
  // Builds the file with at most one broken vertex and one broken face, chosen by index, and with
  // only faces_written faces. A smaller value there makes the file end early.
  auto make = [&](std::size_t faulty_vertex, std::size_t faulty_face, std::size_t faces_written) {
    made m;
    // Each call adds one line and counts it.
    auto add = [&m](const std::string& line) {
      m.text += line;
      ++m.lines;
    };
    add("OFF\n");
    add(std::to_string(nv) + " " + std::to_string(nf) + " 0\n");
    for (std::size_t i = 0; i < nv; ++i) {
      if (i % 1000 == 7) add("# vertex " + std::to_string(i) + "\n");
      if (i % 777 == 3) add("   \r\n");
      // m.lines + 1 is the number of the line add() is about to write.
      m.vertex_line.push_back(m.lines + 1);
      // The broken vertex has only two coordinates.
      add(i == faulty_vertex ? "1 2\n" : std::to_string(i % 101) + ".25 " + std::to_string(i) + " -3e-2\r\n");
    }
    for (std::size_t f = 0; f < faces_written; ++f) {
      if (f % 999 == 5) add("\n");
      m.face_line.push_back(m.lines + 1);
      // a is f % nv and c is (f * 7) % nv, so the first and third ids of face f can be predicted
      // below.
      const std::size_t a = f % nv, b = (f + 1) % nv, c = (f * 7) % nv;
      if (f == faulty_face)
        add("3 " + std::to_string(a) + " x " + std::to_string(c) + "\n");
      else if (f == 100001)
        add("4 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " 9\n");
      else
        add("3 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "  # face\n");
    }
    return m;
  };
  // The largest size_t, which matches no vertex or face index, so nothing is broken.
  const std::size_t none = ~std::size_t(0);
  const made whole = make(none, none, nf);
  struct large_case {
    const char* name;
    made file;
    int code;
    std::string reason;  // with the line, when code is not 0
    std::size_t line;
  };
  // Faults late in the file (vertex 140000, face 149000) and early (face 3), and a file with
  // 120000 of its 150000 faces. That last file must fail at its last line, short_file.lines.
  const made bad_vertex = make(140000, none, nf), bad_face = make(none, 149000, nf), early = make(none, 3, nf),
             short_file = make(none, none, 120000);
  const std::vector<large_case> cases = {
      {"whole", whole, 0, "", 0},
      {"a late vertex", bad_vertex, code::off_bad_vertex, "a vertex line needs three numbers",
       bad_vertex.vertex_line[140000]},
      {"a late face", bad_face, code::off_bad_face, "a face line needs 3 vertex ids", bad_face.face_line[149000]},
      {"an early face", early, code::off_bad_face, "a face line needs 3 vertex ids", early.face_line[3]},
      {"ends early", short_file, code::off_ends_early, "the file ends after 120000 of 150000 faces", short_file.lines},
  };
  for (const large_case& c : cases) {
    // One thread and three threads must give identical matrices and identical errors.
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      read_result r;
      // After an expected failure there are no contents to check.
      if (!read_on_threads("large.off", c.file.text, threads, "off", c.code, c.reason, c.line, r)) continue;
      ASSERT_EQ(r.V.size(), 3 * nv);
      for (const std::size_t i : {std::size_t(0), std::size_t(77777), nv - 1}) {
        // Vertex i was written as "(i % 101).25 i -3e-2".
        EXPECT_EQ(r.V[3 * i], static_cast<double>(i % 101) + 0.25);
        EXPECT_EQ(r.V[3 * i + 1], static_cast<double>(i));
        EXPECT_EQ(r.V[3 * i + 2], -3e-2);
      }
      ASSERT_EQ(r.FS.size(), nf + 1);
      ASSERT_EQ(r.F.size(), 3 * nf + 1);
      for (const std::size_t f :
           {std::size_t(0), std::size_t(100000), std::size_t(100001), std::size_t(100002), nf - 1}) {
        // Faces after the quad are shifted by its extra id. Face 100002 starts at 3 × 100002 + 1 =
        // 300007.
        const std::size_t start = 3 * f + (f > 100001);
        EXPECT_EQ(r.FS[f], start);
        EXPECT_EQ(r.F[start], f % nv);
        EXPECT_EQ(r.F[start + 2], (f * 7) % nv);
      }
      // 3 × 100001 + 3 is the quad's fourth slot, which holds the 9.
      EXPECT_EQ(r.F[3 * 100001 + 3], 9u);
      // Three ids per face plus the quad's extra one.
      EXPECT_EQ(r.FS[nf], 3 * nf + 1);
    }
  }
}

// The same for OBJ: vertices and faces interleaved, so that a relative
// index counts back from the vertices of every earlier piece and block.
TEST(ReadObj, LargeFileReadsAsOnePass)
{
  // 120000 vertices and 120000 faces, about 6 MB.
  const std::size_t n = 120000;  // vertex and face records each, about 6 MB
  struct made {
    std::string text;
    std::size_t lines = 0;
    std::vector<std::size_t> vertex_line, face_line;
  };
  // Face f follows vertex f; every third face counts back.
  auto make = [&](std::size_t faulty_vertex, std::size_t faulty_face, const std::string& bad_face) {
    made m;
    auto add = [&m](const std::string& line) {
      m.text += line;
      ++m.lines;
    };
    add("# made for the test\n");
    for (std::size_t i = 0; i < n; ++i) {
      m.vertex_line.push_back(m.lines + 1);
      // Vertex i is "v i (i % 13).5 0"; the broken one has two numbers.
      add(i == faulty_vertex ? "v 1 2\n" : "v " + std::to_string(i) + " " + std::to_string(i % 13) + ".5 0\r\n");
      // This string holds two lines, a vt record and a blank, but add() counts only one.
      if (i % 500 == 1) add("vt 0.5 0.5\n\n");
      // Counts the blank line. For vertex line L, the vt is L + 1, the blank is L + 2 and the face
      // is L + 3.
      m.lines += i % 500 == 1;  // the blank line
      m.face_line.push_back(m.lines + 1);
      // Both face forms give the ids {i, i / 2, 0}. When i % 3 is 0, i + 1 vertices exist, so -1
      // gives vertex i and -(i + 1) gives vertex 0. Otherwise the one-based ids i + 1, b + 1 and 1
      // give the same.
      const std::size_t a = i, b = i / 2;
      if (i == faulty_face)
        add(bad_face);
      else if (i % 3 == 0)
        add("f -1 " + std::to_string(b + 1) + "/1/1 -" + std::to_string(i + 1) + "\n");
      else
        add("f " + std::to_string(a + 1) + " " + std::to_string(b + 1) + "//2 1  # face\n");
    }
    return m;
  };
  const std::size_t none = ~std::size_t(0);
  // At face 100001 there are 100002 vertices, so -100003 points one before the first vertex.
  const made whole = make(none, none, ""), bad_vertex = make(110000, none, ""), zero = make(none, 100000, "f 1 0 2\n"),
             back = make(none, 100001, "f -100003 1 2\n");
  struct large_case {
    const char* name;
    // A reference to a made that stays alive for the whole test, so the large texts are not copied
    // into every case.
    const made& file;
    int code;
    std::string reason;
    std::size_t line;
  };
  const std::vector<large_case> cases = {
      {"whole", whole, 0, "", 0},
      {"a late vertex", bad_vertex, code::obj_bad_vertex, "a vertex record needs three numbers",
       bad_vertex.vertex_line[110000]},
      {"index 0", zero, code::obj_bad_index, "a face record holds the vertex index 0", zero.face_line[100000]},
      {"back past the first", back, code::obj_bad_index, "a face record refers back past the first vertex",
       back.face_line[100001]},
  };
  for (const large_case& c : cases) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      read_result r;
      if (!read_on_threads("large.obj", c.file.text, threads, "obj", c.code, c.reason, c.line, r)) continue;
      // Every face has three ids, so F is exactly 3n long.
      ASSERT_EQ(r.V.size(), 3 * n);
      ASSERT_EQ(r.F.size(), 3 * n);
      ASSERT_EQ(r.FS.size(), n + 1);
      EXPECT_EQ(r.FS[n], 3 * n);
      // Index 0 tests the relative form; 1, 59999, 100000 and n − 1 test the absolute form.
      for (const std::size_t i : {std::size_t(0), std::size_t(1), std::size_t(59999), std::size_t(100000), n - 1}) {
        EXPECT_EQ(r.V[3 * i], static_cast<double>(i));
        EXPECT_EQ(r.V[3 * i + 1], static_cast<double>(i % 13) + 0.5);
        EXPECT_EQ(r.FS[i], 3 * i);
        const ids want = {i, i / 2, 0};
        EXPECT_EQ(ids(r.F.begin() + static_cast<long>(3 * i), r.F.begin() + static_cast<long>(3 * i + 3)), want);
      }
    }
  }
}

// A file of unknown size is read as it comes: its counts are checked
// against the data that arrive, and nothing is sized from a header alone.
TEST(ReadMesh, FromAPipe)
{
  // A mesh sent through a FIFO, whose size cannot be known before reading.
  struct pipe_case {
    const char* what;
    std::string name, text;
    int code;
    std::string err;  // the error line up to ", line N of file: <path>"
  };
  const std::string faces = "3 0 1 2\n3 0 2 3\n";
  // In the vertex-count case, the four vertex lines and the two face lines are all read as
  // vertices, giving "6 of 100000000". The last case exceeds the 1 GiB limit for a pipe.
  const std::vector<pipe_case> cases = {
      {"off", "pipe.off", "OFF\n4 2 5\n" + SQUARE_VERTS + faces, 0, ""},
      {"obj", "pipe.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n", 0, ""},
      {"vertex count larger than the data", "pipe.off", "OFF\n100000000 2 0\n" + SQUARE_VERTS + faces,
       code::off_ends_early, "# [ Error: read off ] the file ends after 6 of 100000000 vertices"},
      {"face count larger than the data", "pipe.off", "OFF\n4 100000000 0\n" + SQUARE_VERTS + faces,
       code::off_ends_early, "# [ Error: read off ] the file ends after 2 of 100000000 faces"},
      {"counts beyond the pipe limit", "pipe.off", "OFF\n10000000000 2 0\n" + SQUARE_VERTS, code::off_counts_too_big,
       "# [ Error: read off ] the counts (10000000000 vertices, 2 faces) do not fit in the most read from a pipe "
       "(1 GiB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so each FIFO path is new.
    tess_test::temp_dir dir;
    const std::string path = dir.file(c.name);
    // mkfifo fails if the path already exists.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it. The writer therefore runs on its
    // own thread while read_path reads.
    std::thread writer([&] {
      std::ofstream out(path);
      out << c.text;
    });
    const read_result r = read_path(path);
    // The writer is joined only after the read, once the reader has taken the data.
    writer.join();
    EXPECT_EQ(r.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(r.V, SQUARE);
      EXPECT_EQ(r.F, (ids{0, 1, 2, 0, 2, 3}));
      EXPECT_EQ(r.FS, (ids{0, 3, 6}));
    } else {
      // rfind with position 0 tests for a prefix, so the reported line number is not fixed here.
      EXPECT_EQ(r.err.rfind(c.err + ", line ", 0), 0u) << r.err;
    }
  }
}

// A line may hold at most 64 MB, in a regular file too: a file of NUL bytes
// (here a sparse one) is not taken into memory as one line, with or without
// a line end after it (a line found whole in one read included).
TEST(ReadMesh, OverlongLineEndsTheReading)
{
  // 65 << 20 is 65 MiB, one more than the 64 MB line limit.
  tess_test::temp_dir dir;
  for (const char* name : {"nul.off", "nul.obj", "nul_line.off", "nul_line.obj"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    // Creates the empty file. truncate then extends it with zero bytes that take no disk space.
    std::ofstream(path).close();
    ASSERT_EQ(truncate(path.c_str(), 65 << 20), 0);
    // The "_line" variants add a line end and a vertex after the zeros, so the long first line
    // does end.
    if (std::string(name).find("_line") != std::string::npos) std::ofstream(path, std::ios::app) << "\nv 0 0 0\n";
    // The path keeps its original name; name only chooses between the off and obj expectations
    // below.
    name = std::string(name).find(".off") != std::string::npos ? "nul.off" : "nul.obj";
    const read_result r = read_path(path);
    const bool off = std::string(name) == "nul.off";
    EXPECT_EQ(r.code, off ? code::off_too_long : code::obj_too_long);
    EXPECT_EQ(r.err, std::string("# [ Error: read ") + (off ? "off" : "obj") +
                         " ] a line is longer than 64 MB, line 1 of file: " + path + "\n");
  }
}

// A plain OBJ file. Its messages include the first face's size and an end line.
TEST(ReadObj, TwoTrianglesAndMessages)
{
  const auto r = read_text("square.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "-- [ Read file ] type: obj\n# [ Start to read OBJ file ]\n-- Verts Num: 4\n-- Faces Num: 2\n"
            "-- First face type: 3\n# [ End: read obj.]\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.V, SQUARE);
  EXPECT_EQ(r.F, (ids{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(r.FS, (ids{0, 3, 6}));
}

// One accepted OBJ variant. Only F and FS are compared.
struct obj_case {
  const char* what;
  std::string text;
  ids F, FS;
};

// Relative indices count back from the vertices read so far. After four vertices, "-4 -2/-2
// -1//-1" gives {0, 2, 3}.
TEST(ReadObj, RecordsAndIndexForms)
{
  const std::string nine = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nv 3 0 0\nv 3 1 0\nv 4 0 0\n";
  const std::vector<obj_case> cases = {
      {"texture and normal indices", nine + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/2/2 3/3/3\n", {0, 1, 2}, {0, 3}},
      {"normal indices only", nine + "f 7//7 8//8 9//9\n", {6, 7, 8}, {0, 3}},
      // A polyline is no face, whatever its length (a closed one of three
      // vertices would otherwise add a triangle).
      {"polyline records skipped", nine + "f 1 2 3\nl 1 2\nl 4 5 6 4\nl -3 -2 -1\n", {0, 1, 2}, {0, 3}},
      {"tabs between fields", "v\t0\t0\t0\nv 1 0 0\nv 1 1 0\nf\t1\t2\t3\n", {0, 1, 2}, {0, 3}},
      {"other records skipped",
       "# comment\nmtllib a.mtl\no thing\ng group\ns 1\nusemtl red\n" + nine + "vp 0.5\nf 1 2 3 # tail\n",
       {0, 1, 2},
       {0, 3}},
      {"relative indices",
       "v 0 0 0\nv 1 0 0\nv 1 1 0\nf -3 -2 -1\nv 0 1 0\nf -4 -2/-2 -1//-1\n",
       {0, 1, 2, 0, 2, 3},
       {0, 3, 6}},
      {"tag glued to its number is not a vertex", "v1.0 2 3\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n", {0, 1, 2}, {0, 3}},
      {"CRLF line ends", "v 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nf 1 2 3\r\n", {0, 1, 2}, {0, 3}},
      {"mixed sizes", nine + "f 1 2 3 4\nf 5 6 7\n", {0, 1, 2, 3, 4, 5, 6}, {0, 4, 7}},
  };
  // Every case reuses records.obj in the shared folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = read_text("records.obj", c.text);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.F, c.F);
    EXPECT_EQ(r.FS, c.FS);
  }
}

// With no face record, no "First face type" line is printed, and FS still holds its leading 0.
TEST(ReadObj, NoFaces)
{
  const auto r = read_text("points.obj", "v 1 2 3\nv 4 5 6\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "-- [ Read file ] type: obj\n# [ Start to read OBJ file ]\n-- Verts Num: 2\n-- Faces Num: 0\n"
            "# [ End: read obj.]\n");
  EXPECT_EQ(r.V, (reals{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(r.F, ids{});
  EXPECT_EQ(r.FS, ids{0});
}

TEST(ReadObj, BadRecordsFailNamingFileAndLine)
{
  // Three vertices, so -4 is one before the first.
  const std::string three = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";
  const std::vector<fail_case> cases = {
      {"index 0", three + "f 0 1 2\n", code::obj_bad_index, "a face record holds the vertex index 0", 4},
      {"relative index before the first vertex", three + "f -4 1 2\n", code::obj_bad_index,
       "a face record refers back past the first vertex", 4},
      {"word as index", three + "f a b c\n", code::obj_bad_index, "a face record holds a malformed vertex index", 4},
      {"slash first", three + "f /1 2 3\n", code::obj_bad_index, "a face record holds a malformed vertex index", 4},
      {"index overflows", three + "f 1 2 99999999999999999999999\n", code::obj_bad_index,
       "a face record holds a malformed vertex index", 4},
      {"two coordinates", "v 0 0\n", code::obj_bad_vertex, "a vertex record needs three numbers", 1},
      {"coordinate nan", three + "v 1 NaN 0\n", code::obj_bad_vertex,
       "vertex 3 has a coordinate that is not a finite number (NaN)", 4},
      {"coordinate beyond a double", "v 1e400 0 0\n", code::obj_bad_vertex,
       "vertex 0 has a coordinate that is not a finite number (1e400)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path;
    const auto r = read_text("bad.obj", c.text, &path);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err,
              "# [ Error: read obj ] " + c.reason + ", line " + std::to_string(c.line) + " of file: " + path + "\n");
    // Only F's marker is checked here.
    EXPECT_EQ(r.F, ids{77});
  }
}

// Suffixes other than .off and .obj are refused with their own codes. Missing files fail with
// their reader's code. In each case F must keep its one value.
TEST(ReadMesh, DispatchAndMissingFiles)
{
  struct dispatch_case {
    std::string name;
    int code;
    std::string out, err;
  };
  // A path under a folder not expected to exist, so opening it fails.
  const std::string missing = "/nonexistent/dir/mesh";
  const std::vector<dispatch_case> cases = {
      {"m.stl", code::stl_not_read, "-- [ Read file ] type: stl\n",
       "# [ ERROR: read_stl] Not implemented.\n# [ ERROR ] m.stl: meshes are read from OFF (.off) and OBJ (.obj) "
       "files.\n"},
      {"m.ply", code::ply_not_read, "-- [ Read file ] type: ply\n",
       "# [ ERROR: read_ply] Not implemented.\n# [ ERROR ] m.ply: meshes are read from OFF (.off) and OBJ (.obj) "
       "files.\n"},
      {"m.vtk", code::vtk_not_read, "-- [ Read file ] type: vtk\n",
       "# [ ERROR: read_vtk] Not implemented.\n# [ ERROR ] m.vtk: meshes are read from OFF (.off) and OBJ (.obj) "
       "files.\n"},
      {"m.txt", code::unknown_type, "-- [ Read file ] type: UNKNOWN\n",
       "# [ ERROR: filename_parser::suffix ] Unknown file type of file: m.txt\n# [ ERROR ] m.txt: meshes are read from "
       "OFF (.off) and OBJ (.obj) files.\n"},
      {"m", code::unknown_type, "-- [ Read file ] type: UNKNOWN\n",
       "# [ ERROR: filename_parser::suffix ] empty file type of file: m\n# [ ERROR ] m: meshes are read from OFF "
       "(.off) "
       "and OBJ (.obj) files.\n"},
      {missing + ".obj", code::obj_cannot_open, "-- [ Read file ] type: obj\n# [ Start to read OBJ file ]\n",
       "# [ Error: read obj ] Can't open file: " + missing + ".obj\n"},
      {missing + ".off", code::off_cannot_open, "-- [ Read file ] type: off\n# [ Start to read OFF file ]\n",
       "# [ Error: read off ] Can't open file: " + missing + ".off\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pelmora::matrix::matrix<double> V(1, 1);
    pelmora::matrix::matrix<unsigned long> F(1, 1), FS(1, 1);
    F(0) = 5;
    tess_test::output_capture cap;
    EXPECT_EQ(mesh_reader::read(c.name, V, F, FS), c.code);
    EXPECT_EQ(cap.out(), c.out);
    EXPECT_EQ(cap.err(), c.err);
    // The refused read must leave F at its single value 5.
    EXPECT_EQ(F(0), 5u);
    EXPECT_EQ(F.size(), 1);
  }
}

}  // namespace
