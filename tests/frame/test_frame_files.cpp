// Frame-field files: exact layout, round trips, and every failure with its
// code and message.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "frame/check_frame.hpp"
#include "frame/read_frame.hpp"
#include "frame/write_frame.hpp"
#include "tests/support/test_support.hpp"

namespace sf = tolv::surf_frame;
using tolv::dmat;

namespace {

// Fills a rows x cols matrix through its linear index. The written layout below shows that each
// column's six values are stored together, so each group of six in values is one frame; unfilled
// entries keep their constructed value.
dmat make_frame(long rows, long cols, const std::vector<double>& values)
{
  dmat m(rows, cols);
  for (size_t i = 0; i < values.size(); ++i) m(static_cast<long>(i)) = values[i];
  return m;
}

using tess_test::captured;

// Runs write_face_frame and returns its return code together with the captured stdout and stderr.
captured write_ff(const std::string& path, const dmat& m, size_t n_sym)
{
  return tess_test::capture([&] { return sf::write_face_frame(path, m, n_sym); });
}

// Runs read_vector_field_frame and returns its code and captured output. m and n_sym are filled
// through the references.
captured read_ff(const std::string& path, dmat& m, size_t& n_sym)
{
  return tess_test::capture([&] { return sf::read_vector_field_frame(path, m, n_sym); });
}

}  // namespace

// Exact text layout: a header "count n_sym", then each 3-vector on its own line. 0.1+0.2 is
// written as 0.3, 1e15 as 1e+15, 123456789012345 in full (15 digits), and -0.0 keeps its sign as
// -0.
TEST(FaceFrameFile, WritesTheExactLayout)
{
  tess_test::temp_dir dir;
  const std::string path = dir.file("three.ff");
  const dmat m = make_frame(6, 3,
                            {1, 0, 0, 0, 1, 0,                 //
                             -0.5, 1e-20, 0.1 + 0.2, 2, 3, 4,  //
                             1e15, 123456789012345.0, -1e-5, 0.25, 0, -0.0});
  const captured r = write_ff(path, m, 4);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "-- frame num: 3 , n_sym: 4\n");
  EXPECT_EQ(tess_test::read_file(path),
            "3 4\n1 0 0\n0 1 0\n-0.5 1e-20 0.3\n2 3 4\n1e+15 123456789012345 -1e-05\n0.25 0 -0\n");
}

TEST(FaceFrameFile, EmptyFieldHasOnlyTheHeader)
{
  tess_test::temp_dir dir;
  const std::string path = dir.file("empty.ff");
  // An empty field still writes the header "0 4". Reading it back resizes the 2x2 matrix to 6x0
  // and sets n_sym from the header.
  EXPECT_EQ(write_ff(path, dmat(6, 0), 4).code, 0);
  EXPECT_EQ(tess_test::read_file(path), "0 4\n");
  dmat back(2, 2);
  size_t n_sym = 0;
  EXPECT_EQ(read_ff(path, back, n_sym).code, 0);
  EXPECT_EQ(back.rows(), 6);
  EXPECT_EQ(back.cols(), 0);
  EXPECT_EQ(n_sym, 4u);
}

// Random values spread over 61 decades with a fixed seed. The 5e-15 relative bound on each value
// matches the 15 significant digits seen in the layout test.
TEST(FaceFrameFile, RoundTripKeepsFifteenSignificantDigits)
{
  tess_test::temp_dir dir;
  const std::string path = dir.file("random.ff");
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-30, 30);
  dmat m(6, 200);
  for (long i = 0; i < m.size(); ++i) m(i) = mant(rng) * std::pow(10.0, expo(rng));
  ASSERT_EQ(write_ff(path, m, 4).code, 0);
  dmat back;
  size_t n_sym = 0;
  ASSERT_EQ(read_ff(path, back, n_sym).code, 0);
  ASSERT_EQ(back.rows(), 6);
  ASSERT_EQ(back.cols(), 200);
  for (long i = 0; i < m.size(); ++i) EXPECT_LE(std::fabs(back(i) - m(i)), 5e-15 * std::fabs(m(i))) << i;
}

TEST(FaceFrameFile, WriterFailures)
{
  tess_test::temp_dir dir;
  struct wcase {
    const char* name;
    long rows, cols;
    size_t n_sym;
    int code;
    std::string err;
  };
  // Accepted: 6x5 with n_sym 4 and 9x2 with n_sym 6. A 5x5 field with n_sym 4 is refused naming 6.
  // n_sym 1 and n_sym 0 are refused naming 0, even with no frames at all.
  const std::vector<wcase> cases = {
      {"6x5 with n_sym 4", 6, 5, 4, 0, ""},
      {"9x2 with n_sym 6", 9, 2, 6, 0, ""},
      {"5x5 with n_sym 4", 5, 5, 4, tolv::surf_frame::write_frame_code::partial_frames,
       "-- [ ERROR ] Write frame, the size isnot multiple of 6\n"},
      {"n_sym 1", 6, 1, 1, tolv::surf_frame::write_frame_code::partial_frames,
       "-- [ ERROR ] Write frame, the size isnot multiple of 0\n"},
      {"n_sym 0 and nothing", 6, 0, 0, tolv::surf_frame::write_frame_code::partial_frames,
       "-- [ ERROR ] Write frame, the size isnot multiple of 0\n"},
  };
  for (const auto& c : cases) {
    const captured r = write_ff(dir.file("w.ff"), dmat(c.rows, c.cols), c.n_sym);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }

  // A path in a missing folder gives cannot_write with an "open" message; a failed write gives a
  // different message.
  const std::string missing = dir.file("no/such/folder/x.ff");
  const captured r = write_ff(missing, dmat(6, 1), 4);
  EXPECT_EQ(r.code, tolv::surf_frame::write_frame_code::cannot_write);
  EXPECT_EQ(r.err, "# [ ERROR: write vector field frame ] Can not open file: " + missing + "\n");
}

// The size check runs before the file is opened, so a refused write leaves an existing file byte
// for byte as it was.
TEST(FaceFrameFile, RejectedSizeLeavesAnExistingFileAlone)
{
  tess_test::temp_dir dir;
  const std::string path = dir.file("keep.ff");
  tess_test::write_file(path, "1 4\n1 0 0\n0 1 0\n");
  EXPECT_EQ(write_ff(path, dmat(5, 5), 4).code, tolv::surf_frame::write_frame_code::partial_frames);
  EXPECT_EQ(tess_test::read_file(path), "1 4\n1 0 0\n0 1 0\n");
}

TEST(FaceFrameFile, FullDiskIsAFailure)
{
  // Skipped where /dev/full cannot be opened. There, writing succeeds at open and fails at write,
  // giving cannot_write with the "Can not write" message.
  if (!std::ifstream("/dev/full")) GTEST_SKIP() << "/dev/full not available";
  const captured r = write_ff("/dev/full", dmat(6, 2000), 4);
  EXPECT_EQ(r.code, tolv::surf_frame::write_frame_code::cannot_write);
  EXPECT_EQ(r.err, "# [ ERROR: write vector field frame ] Can not write file: /dev/full\n");
}

TEST(FaceFrameFile, ReaderCases)
{
  tess_test::temp_dir dir;
  struct rcase {
    const char* name;
    std::string text;
    int code;
    size_t n_sym;     // expected when code is 0
    long faces;       // expected when code is 0
    std::string err;  // expected error text ("@" stands for the path)
    std::string out;  // expected output text
  };
  // Shared by every case whose count cannot be read: empty file, a word, a negative count, or a
  // count beyond 64 bits. None of these print the "read vector field" line.
  const std::string bad_header =
      "# [ ERROR: read vector field frame ] can not read the face count in the header of file: @\n";
  // Printed once the header is read. It still appears when a later frame fails, as the
  // missing-vector and bad-number cases show.
  const std::string normal_out = "-- read vector field , num: 1\n   n sym: 4\n";
  // Header: a non-negative count that fits 64 bits; n_sym is optional and defaults to 4 with a
  // notice. Numbers may be split across lines in any way, with CR, tabs and signs allowed. nan,
  // 1e400 and words fail as "not six finite numbers". Too few frames fail with how many were read.
  // Extra data only warns. A count larger than the file could hold fails after the header is
  // printed.
  const std::vector<rcase> cases = {
      {"written layout", "1 4\n1 0 0\n0 1 0\n", 0, 4, 1, "", normal_out},
      {"count only", "1\n1 0 0\n0 1 0\n", 0, 4, 1, "",
       "-- read vector field , num: 1\n-- can not read n_sym , set default value 4.\n   n sym: 4\n"},
      {"text after the count", "1 x\n1 0 0 0 1 0\n", 0, 4, 1, "",
       "-- read vector field , num: 1\n-- can not read n_sym , set default value 4.\n   n sym: 4\n"},
      {"extra header tokens", "1 4 7 extra\n1 0 0\n0 1 0\n", 0, 4, 1, "", normal_out},
      {"all on one line", "1 4\n1 0 0 0 1 0", 0, 4, 1, "", normal_out},
      {"one number per line", "1 4\n1\n0\n0\n0\n1\n0\n", 0, 4, 1, "", normal_out},
      {"crlf and tabs", "1 4\r\n1\t0 0\r\n0 1 0\r\n", 0, 4, 1, "", normal_out},
      {"more data than the header announces", "1 4\n1 0 0\n0 1 0\n9 9 9 junk\n", 0, 4, 1,
       "-- [ WARNING: read vector field frame ] the file holds more than the 1 face frames its header announces; the "
       "rest is ignored: @\n",
       normal_out},
      {"n_sym 6", "1 6\n1 0 0\n0 1 0\n", 0, 6, 1, "", "-- read vector field , num: 1\n   n sym: 6\n"},
      {"no faces", "0 4\n", 0, 4, 0, "", "-- read vector field , num: 0\n   n sym: 4\n"},
      {"missing vector", "2 4\n1 0 0\n0 1 0\n1.0000 0.0000 0.0000\n", tolv::surf_frame::read_frame_code::bad_file, 0, 0,
       "# [ ERROR: read vector field frame ] file @ ends after 1 of the 2 frames its header announces"
       "; a frame file holds \"nf 4\" on its first line, then two vectors (three numbers each) a face.\n",
       "-- read vector field , num: 2\n   n sym: 4\n"},
      {"text in a vector", "1 4\n1 0 0\n0 one 0\n", tolv::surf_frame::read_frame_code::bad_file, 0, 0,
       "# [ ERROR: read vector field frame ] frame 0 of 1 in file @ is not six finite numbers"
       "; a frame file holds \"nf 4\" on its first line, then two vectors (three numbers each) a face.\n",
       normal_out},
      {"nan", "1 4\n1 0 0\nnan 1 0\n", tolv::surf_frame::read_frame_code::bad_file, 0, 0,
       "# [ ERROR: read vector field frame ] frame 0 of 1 in file @ is not six finite numbers"
       "; a frame file holds \"nf 4\" on its first line, then two vectors (three numbers each) a face.\n",
       normal_out},
      {"out of range", "1 4\n1 0 0\n0 1 1e400\n", tolv::surf_frame::read_frame_code::bad_file, 0, 0,
       "# [ ERROR: read vector field frame ] frame 0 of 1 in file @ is not six finite numbers"
       "; a frame file holds \"nf 4\" on its first line, then two vectors (three numbers each) a face.\n",
       normal_out},
      {"signed values", "1 +4\n+1 -0 0\n0 1e0 0.0\n", 0, 4, 1, "", normal_out},
      {"empty file", "", tolv::surf_frame::read_frame_code::bad_file, 0, 0, bad_header, ""},
      {"header not a number", "faces 4\n1 0 0\n0 1 0\n", tolv::surf_frame::read_frame_code::bad_file, 0, 0, bad_header,
       ""},
      {"negative count", "-1 4\n1 0 0\n0 1 0\n", tolv::surf_frame::read_frame_code::bad_file, 0, 0, bad_header, ""},
      {"count beyond 64 bits", "99999999999999999999999 4\n", tolv::surf_frame::read_frame_code::bad_file, 0, 0,
       bad_header, ""},
      {"count the file cannot hold", "1000000000000 4\n1 0 0\n0 1 0\n", tolv::surf_frame::read_frame_code::bad_file, 0,
       0, "# [ ERROR: read vector field frame ] the face count 1000000000000 is more than the file can hold: @\n",
       "-- read vector field , num: 1000000000000\n   n sym: 4\n"},
  };
  // Every case reuses one path, written afresh. Only success is checked for n_sym, shape and, for
  // single-face files, the values (1,0,0,0,1,0).
  for (const auto& c : cases) {
    const std::string path = dir.file("r.ff");
    tess_test::write_file(path, c.text);
    dmat m;
    size_t n_sym = 0;
    const captured r = read_ff(path, m, n_sym);
    std::string err = c.err;
    // Only the first "@" is replaced with the path; each expected text holds at most one.
    if (const auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, path);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.err, err) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(n_sym, c.n_sym) << c.name;
      EXPECT_EQ(m.rows(), 6) << c.name;
      EXPECT_EQ(m.cols(), c.faces) << c.name;
      if (c.faces == 1) {
        const std::vector<double> want = {1, 0, 0, 0, 1, 0};
        for (long i = 0; i < 6; ++i) EXPECT_EQ(m(i), want[i]) << c.name;
      }
    }
  }

  dmat m;
  size_t n_sym = 0;
  // A missing file gives cannot_open, with the path at the end of the message.
  captured r = read_ff(dir.file("missing.ff"), m, n_sym);
  EXPECT_EQ(r.code, tolv::surf_frame::read_frame_code::cannot_open);
  EXPECT_EQ(r.err, "# [ ERROR: read vector field frame ] Can not open file: " + dir.file("missing.ff") + "\n");
  // A folder or a device that never ends is refused before any reading.
  for (const std::string& irregular : {dir.path(), std::string("/dev/zero")}) {
    r = read_ff(irregular, m, n_sym);
    EXPECT_EQ(r.code, tolv::surf_frame::read_frame_code::cannot_open);
    EXPECT_EQ(r.err, "# [ ERROR: read vector field frame ] not a regular file (a device, pipe or folder): " +
                         irregular + "\n");
  }
}

// A file of several megabytes, read in pieces on several threads: the
// values, and the face named by a failure, are those of one reading from the
// start, whatever the thread count and wherever the fault lies.
TEST(FaceFrameFile, LargeFileReadsAsOnePass)
{
  tess_test::temp_dir dir;
  // 6 * 60000 = 360000 numbers, each up to about 15 characters.
  const size_t faces = 60000;  // about 5 MB: several pieces
  std::vector<std::string> tokens;
  std::vector<double> values;
  for (size_t i = 0; i < 6 * faces; ++i) {
    char token[32];
    // Each token is printed with %.9g and its expected value is strtod of that same text. An exact
    // parse must therefore reproduce these doubles bit for bit, which is what the memcmp below
    // relies on.
    std::snprintf(token, sizeof token, "%.9g", std::sin(0.37 * static_cast<double>(i)) * std::pow(10.0, i % 7));
    tokens.push_back(token);
    values.push_back(std::strtod(token, nullptr));
  }
  // The text with token i replaced (when i is in range), and what follows.
  auto text = [&](size_t faulty, const std::string& replacement, size_t count, const std::string& tail) {
    std::string t = std::to_string(faces) + " 4\n";
    // Three tokens per line: token i is followed by a newline when i % 3 == 2, otherwise by a
    // space. Replacing token faulty keeps every other position.
    for (size_t i = 0; i < count; ++i) t += (i == faulty ? replacement : tokens[i]) + (i % 3 == 2 ? "\n" : " ");
    return t + tail;
  };
  const std::string path = dir.file("large.ff");
  const std::string hint =
      "; a frame file holds \"nf 4\" on its first line, then two vectors (three numbers each) a face.\n";
  const auto not_numbers = [&](const std::string& face) {
    return "# [ ERROR: read vector field frame ] frame " + face + " of 60000 in file " + path +
           " is not six finite numbers" + hint;
  };
  const std::string more =
      "-- [ WARNING: read vector field frame ] the file holds more than the 60000 face frames "
      "its header announces; the rest is ignored: " +
      path + "\n";
  struct large_case {
    const char* name;
    std::string text;
    int code;
    std::string err;
  };
  // none equals all, an index past every token, so text(none, ...) makes no replacement.
  const size_t all = 6 * faces, none = all;
  // Token 300001 lies in face 300001 / 6 = 50000, and token 4 in face 0. 250000 tokens hold 41666
  // whole frames (249996 numbers). Text glued to the last number, or one extra number, only warns;
  // trailing blanks do neither.
  const std::vector<large_case> cases = {
      {"whole", text(none, "", all, ""), 0, ""},
      {"a word late in the file", text(300001, "x1", all, ""), tolv::surf_frame::read_frame_code::bad_file,
       not_numbers("50000")},
      {"a word in the first face", text(4, "-", all, ""), tolv::surf_frame::read_frame_code::bad_file,
       not_numbers("0")},
      {"ends early", text(none, "", 250000, ""), 51,
       "# [ ERROR: read vector field frame ] file " + path +
           " ends after 41666 of the 60000 frames its header announces" + hint},
      {"one number more", text(none, "", all, "7\n"), 0, more},
      {"junk glued to the last number", text(all - 1, tokens[all - 1] + "junk", all, ""), 0, more},
      {"blanks after the last number", text(none, "", all, "\n \t\n"), 0, ""},
  };
  for (const large_case& c : cases) {
    tess_test::write_file(path, c.text);
    // Every text is read with 1 and with 3 threads, and both reads must give the same code,
    // message and values.
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      // The previous thread count is restored before any assertion, so a failing ASSERT cannot
      // leave it changed for later tests.
      const int before = omp_get_max_threads();
      omp_set_num_threads(threads);
      dmat m;
      size_t n_sym = 0;
      const captured r = read_ff(path, m, n_sym);
      omp_set_num_threads(before);
      EXPECT_EQ(r.code, c.code);
      EXPECT_EQ(r.err, c.err);
      if (c.code != 0) continue;
      ASSERT_EQ(m.cols(), static_cast<long>(faces));
      // Compared bitwise against the strtod values, not within a tolerance.
      EXPECT_EQ(std::memcmp(m.data(), values.data(), values.size() * sizeof(double)), 0);
    }
  }
}

TEST(FaceSymFrameFile, RoundTripAndFailures)
{
  tess_test::temp_dir dir;
  const std::string path = dir.file("d.sff");
  const dmat d = make_frame(3, 2, {1, 0, 0, 0.5, -0.25, 1e-7});
  // This pair returns false on success and true on failure. The file holds "count n_sym" and then
  // one 3-vector per line.
  EXPECT_FALSE(sf::write_face_sym_frame(path, d, 6));
  EXPECT_EQ(tess_test::read_file(path), "2 6\n1 0 0\n0.5 -0.25 1e-07\n");

  dmat back;
  size_t n_sym = 0;
  tess_test::output_capture cap;
  EXPECT_FALSE(sf::read_face_sym_frame(path, back, n_sym));
  EXPECT_EQ(cap.out(), "-- face number: 2\n-- n    sym   : 6\n");
  EXPECT_EQ(n_sym, 6u);
  ASSERT_EQ(back.rows(), 3);
  ASSERT_EQ(back.cols(), 2);
  for (long i = 0; i < 6; ++i) EXPECT_EQ(back(i), d(i));

  struct scase {
    const char* name;
    std::string text;
    std::string err;
  };
  // A short second vector fails at face 1 of 2. A header without n_sym fails as a whole. A count
  // of 5000000000 is refused against the file's size.
  const std::vector<scase> cases = {
      {"short file", "2 4\n1 0 0\n0 1\n",
       "-- [ ERROR : read face sym frame ] can not read the direction of face 1 of 2 in file: @\n"},
      {"no n_sym", "2\n", "-- [ ERROR : read face sym frame ] can not read the header of file: @\n"},
      {"count the file cannot hold", "5000000000 4\n1 0 0\n",
       "-- [ ERROR : read face sym frame ] the face count 5000000000 is more than the file can hold: @\n"},
  };
  for (const auto& c : cases) {
    tess_test::write_file(path, c.text);
    tess_test::output_capture cap2;
    // Each malformed file makes the reader return true. stderr is captured per case and must match
    // exactly.
    EXPECT_TRUE(sf::read_face_sym_frame(path, back, n_sym)) << c.name;
    cap2.stop();
    std::string err = c.err;
    if (const auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, path);
    EXPECT_EQ(cap2.err(), err) << c.name;
  }

  const std::string missing = dir.file("none/d.sff");
  tess_test::output_capture cap2;
  // Messages from three failures gather in one capture, in call order: read and write to a missing
  // folder, then a 2x3 matrix, refused because directions need 3 rows.
  EXPECT_TRUE(sf::read_face_sym_frame(missing, back, n_sym));
  EXPECT_TRUE(sf::write_face_sym_frame(missing, d, 4));
  EXPECT_TRUE(sf::write_face_sym_frame(path, dmat(2, 3), 4));
  EXPECT_EQ(cap2.err(), "-- [ ERROR : read face sym frame ] can not open file: " + missing + "\n" +
                            "-- [ ERROR : write face sym frame ] can not open file: " + missing + "\n" +
                            "-- [ ERROR : write face sym frame ] the directions need 3 rows, not 2\n");
}

TEST(VertFrameFile, ReadsTwoLinesPerVertex)
{
  tess_test::temp_dir dir;
  const std::string path = dir.file("v.vf");
  // The count line's trailing words are ignored. Each vertex takes two lines of three numbers,
  // extra numbers on a line are ignored, and the last line needs no newline; the values come out 1
  // to 12 in storage order.
  tess_test::write_file(path, "2 anything here\n1 2 3\n4 5 6 extra\n7 8 9\n10 11 12");
  dmat m;
  EXPECT_FALSE(sf::read_vert_frame(path, m));
  ASSERT_EQ(m.rows(), 6);
  ASSERT_EQ(m.cols(), 2);
  for (long i = 0; i < 12; ++i) EXPECT_EQ(m(i), i + 1);

  struct vcase {
    const char* name;
    std::string text;
    std::string err;
  };
  // Reading goes line by line. A blank line fails vertex 1, and "1 2" fails vertex 0 even though
  // the next line holds enough numbers. Three lines for two vertices fail at vertex 1.
  const std::vector<vcase> cases = {
      {"blank line between vertices", "2\n1 2 3\n4 5 6\n\n7 8 9\n10 11 12\n",
       "# [ read vert frame ] read error!!! can not read frame of vert 1 of 2 in file: @\n"},
      {"short line", "1\n1 2\n4 5 6 7 8\n",
       "# [ read vert frame ] read error!!! can not read frame of vert 0 of 1 in file: @\n"},
      {"text", "1\n1 2 3\n4 five 6\n",
       "# [ read vert frame ] read error!!! can not read frame of vert 0 of 1 in file: @\n"},
      {"missing line", "2\n1 2 3\n4 5 6\n7.0 8.0 9.0\n",
       "# [ read vert frame ] read error!!! can not read frame of vert 1 of 2 in file: @\n"},
      {"no count", "verts\n", "# [ read vert frame ] can not read vert num in file: @\n"},
      {"count the file cannot hold", "4000000000\n1 2 3\n4 5 6\n",
       "# [ read vert frame ] the vertex count 4000000000 is more than the file can hold: @\n"},
  };
  for (const auto& c : cases) {
    tess_test::write_file(path, c.text);
    tess_test::output_capture cap;
    EXPECT_TRUE(sf::read_vert_frame(path, m)) << c.name;
    std::string err = c.err;
    if (const auto at = err.find('@'); at != std::string::npos) err.replace(at, 1, path);
    EXPECT_EQ(cap.err(), err) << c.name;
  }
  // A folder gives the same "can not open" message as a missing file.
  for (const std::string& missing : {dir.file("missing.vf"), dir.path()}) {
    tess_test::output_capture cap;
    EXPECT_TRUE(sf::read_vert_frame(missing, m));
    EXPECT_EQ(cap.err(), "# [ read vert frame ] can not open file: " + missing + "\n");
  }
}

TEST(FrameChecks, OrthonormalAdjustment)
{
  // Unit normal z; v along y scaled, u skewed: u becomes v turned by -90 deg.
  const dmat normals = make_frame(3, 2, {0, 0, 1, 0, 0, 1});
  dmat frame = make_frame(6, 2,
                          {2, 1, 0.5, 0, 3, 0,  //
                           0, 1, 0, -1, 0, 0});
  EXPECT_EQ(sf::check_frame_and_adjust(normals, frame), 0);
  // Face 0: v = (0,3,0) becomes (0,1,0), and u is replaced by v turned -90° about z, giving
  // (1,0,0). Face 1 is already unit with v = (-1,0,0), so u stays (0,1,0).
  const std::vector<double> want = {1, 0, 0, 0, 1, 0, 0, 1, 0, -1, 0, 0};
  for (long i = 0; i < 12; ++i) EXPECT_NEAR(frame(i), want[i], 1e-15) << i;

  struct ccase {
    const char* name;
    std::vector<double> frame;
    int code;
    std::string err;
  };
  // A zero u on face 1 gives short_u and a v of length 1e-7 on face 0 gives short_v. Both print
  // the same message, naming the face.
  const std::vector<ccase> cases = {
      {"zero u on face 1",
       {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0},
       tolv::surf_frame::check_frame_code::short_u,
       "-- find a frame with zero direction vector, face id: 1\n"},
      {"short v on face 0",
       {1, 0, 0, 0, 1e-7, 0, 1, 0, 0, 0, 1, 0},
       tolv::surf_frame::check_frame_code::short_v,
       "-- find a frame with zero direction vector, face id: 0\n"},
  };
  for (const auto& c : cases) {
    dmat f = make_frame(6, 2, c.frame);
    tess_test::output_capture cap;
    EXPECT_EQ(sf::check_frame_and_adjust(normals, f), c.code) << c.name;
    EXPECT_EQ(cap.err(), c.err) << c.name;
  }

  dmat too_small(6, 1);
  tess_test::output_capture cap;
  // One frame column for two normals gives short_field from both checks; the output is captured
  // only to keep it off the console.
  EXPECT_EQ(sf::check_frame_and_adjust(normals, too_small), sf::check_frame_code::short_field);
  EXPECT_EQ(sf::check_and_adjust_nonortho_frame(normals, too_small), sf::check_frame_code::short_field);
  cap.stop();
}

TEST(FrameChecks, NonOrthogonalAdjustmentSwapsAndProjects)
{
  const dmat normals = make_frame(3, 2, {0, 0, 2, 0, 0, 1});  // first normal not unit
  // Face 0: left-handed, in plane -> exchanged, nothing projected.
  // Face 1: both directions tilted out of the plane -> two projections.
  dmat frame = make_frame(6, 2,
                          {0, 2, 0, 1, 0, 0,  //
                           1, 0, 0.5, 0.5, 1, -0.25});
  tess_test::output_capture cap;
  // Face 0: u x v = (0,0,-2) points against the normal (0,0,2), so u and v are exchanged with
  // their lengths kept. Face 1: z parts are dropped, giving (1,0,0) and (0.5,1,0). Only those two
  // projections are counted; the exchange is not.
  EXPECT_EQ(sf::check_and_adjust_nonortho_frame(normals, frame), 0);
  EXPECT_EQ(cap.out(), "-- [ check and adjust nonortho frame]  adjust 2 frame directions.\n");
  const std::vector<double> want = {1, 0, 0, 0, 2, 0, 1, 0, 0, 0.5, 1, 0};
  for (long i = 0; i < 12; ++i) EXPECT_EQ(frame(i), want[i]) << i;
}

// Faces in the z = 0 plane: 0 and 1 counter-clockwise (normal +z), 2 clockwise
// (normal -z), 3 without area. Only frames whose u x v points against their
// face's normal are exchanged; a frame in no plane of its face is kept.
TEST(FrameChecks, LeftHandedFramesAreExchangedToTurnWithTheirFace)
{
  // Vertices (0,0,0), (1,0,0), (0,1,0) and (2,0,0); faces 0 and 1 are (0,1,2), face 2 is (0,2,1)
  // and face 3 is (0,1,3), whose corners lie on one line.
  const dmat verts = make_frame(3, 4, {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0});
  pelmora::matrix::matrix<std::size_t> faces(3, 4);
  const std::vector<std::size_t> ids = {0, 1, 2, 0, 1, 2, 0, 2, 1, 0, 1, 3};
  for (std::size_t i = 0; i < ids.size(); ++i) faces(static_cast<long>(i)) = ids[i];
  const std::vector<double> before = {1, 0, 0, 0, 1,  0,   // right-handed about +z: kept
                                      1, 0, 0, 0, -1, 0,   // left-handed about +z: exchanged
                                      1, 0, 0, 0, 1,  0,   // left-handed about -z: exchanged
                                      1, 0, 0, 0, -1, 0};  // no area: kept
  dmat frame = make_frame(6, 4, before);
  // Two frames are exchanged, each by swapping u and v. Face 1 becomes u = (0,-1,0), v = (1,0,0),
  // and face 2 becomes u = (0,1,0), v = (1,0,0).
  EXPECT_EQ(sf::orient_frames_with_faces(verts, faces, frame), 2u);
  const std::vector<double> want = {1, 0, 0, 0, 1, 0, 0, -1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, -1, 0};
  for (long i = 0; i < 24; ++i) EXPECT_EQ(frame(i), want[static_cast<std::size_t>(i)]) << i;
  // A second pass finds every frame turning with its face.
  EXPECT_EQ(sf::orient_frames_with_faces(verts, faces, frame), 0u);
}

// Face 0 in the z = 0 plane (normal +z) under frames in several planes; in
// some cases a large face 1 at its corner 0 lies in the plane of normal
// (0, s, -0.5), so that face 0 is turned over against its neighbourhood.
// Only a frame whose plane is turned over against face 0 (u x v . n below
// 0) while it leans out of the face's plane, and that turns with the normal
// round the face, is turned, by the least rotation: it then lies in the
// plane, turns with the face, and keeps its lengths, its angle and the
// direction along the hinge. Frames in the face's plane (mirrored ones are
// exchanged by the orientation step), leaning frames that are not turned
// over, frames left-handed round the face too (a field written for the
// other side) and frames without a normal are kept.
TEST(FrameChecks, FramesTurnedOverAgainstTheirFaceAreLaidIntoIt)
{
  // s = √3/2. Face 1 = (0,4,5) spans (10,0,0) and (0,-5,-10s), whose cross product (0, 100s, -50)
  // points along (0, s, -0.5).
  const double s = std::sqrt(3.0) / 2;
  const dmat verts = make_frame(3, 6, {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0, 10, 0, 0, 0, -5, -10 * s});
  struct lay_case {
    const char* what;
    bool flat;        // face 0 without area (corners 0, 1, 3 on a line)
    bool neighbours;  // with face 1
    std::vector<double> frame;
    std::vector<double> want;  // empty: kept as it was
  };
  const std::vector<lay_case> cases = {
      {"in the plane, right-handed", false, true, {2, 0, 0, 0, 1, 0}, {}},
      {"in the plane, mirrored", false, true, {2, 0, 0, 0, -1, 0}, {}},
      {"mirrored within the in-plane slack", false, true, {1, 0, 0, 0, -1, 0.1}, {}},
      // Plane normal (0, -s, 0.5): leans by 60 degrees, not turned over.
      {"leaning, not turned over", false, true, {2, 0, 0, 0, 0.5, s}, {}},
      // Plane normal (0, s, -0.5): turned over by 120 degrees about the x axis.
      {"turned over about the hinge", false, true, {2, 0, 0, 0, -0.5, -s}, {2, 0, 0, 0, 1, 0}},
      // The same plane, a skew frame of unequal lengths: u along the plane's
      // steepest line, v of length 1 at 60 degrees from it.
      {"turned over, skew and unequal", false, true, {0, -1.5, -3 * s, -s, -0.25, -0.5 * s}, {0, 3, 0, -s, 0.5, 0}},
      {"left-handed round the face too", false, false, {2, 0, 0, 0, -0.5, -s}, {}},
      {"face without area", true, true, {2, 0, 0, 0, -0.5, -s}, {}},
      {"parallel directions", false, true, {0, -0.5, -s, 0, -1, -2 * s}, {}},
  };
  for (const lay_case& c : cases) {
    SCOPED_TRACE(c.what);
    const long nf = c.neighbours ? 2 : 1;
    pelmora::matrix::matrix<std::size_t> faces(3, nf);
    // A flat face 0 uses corner 3, (2,0,0), which lies on the line through corners 0 and 1. Face 1
    // = (0,4,5) is added only when neighbours is set.
    const std::vector<std::size_t> ids = {0, 1, c.flat ? 3u : 2u, 0, 4, 5};
    for (long i = 0; i < 3 * nf; ++i) faces(i) = ids[static_cast<std::size_t>(i)];
    // Face 1's frame lies in its plane, right-handed.
    std::vector<double> values = c.frame;
    if (c.neighbours)
      for (double x : {1.0, 0.0, 0.0, 0.0, -0.5, -s}) values.push_back(x);
    dmat frame = make_frame(6, nf, values);
    // Returns how many frames were laid: 1 when the case expects a change, else 0. Only face 0's
    // six numbers are compared, to 1e-12. For example, "turned over about the hinge" keeps u =
    // (2,0,0) and turns v into (0,1,0).
    EXPECT_EQ(sf::lay_turned_over_frames(verts, faces, frame), c.want.empty() ? 0u : 1u);
    const std::vector<double>& want = c.want.empty() ? c.frame : c.want;
    for (long i = 0; i < 6; ++i) EXPECT_NEAR(frame(i), want[static_cast<std::size_t>(i)], 1e-12) << i;
    // A laid frame is not turned again.
    EXPECT_EQ(sf::lay_turned_over_frames(verts, faces, frame), 0u);
  }
}
