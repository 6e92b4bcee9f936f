/*
 * Checks reading and writing matrices as text and binary files through read_matrix, write_matrix
 * and their _with_binary forms. Text files hold the row and column counts, then the elements in
 * storage order. Binary files hold the two counts as 8-byte unsigned values, then the raw 8-byte
 * doubles. Each failure is checked by its return code, the exact line printed to standard error,
 * and whether the destination matrix was touched. Pipes are named FIFOs fed by a writer thread or
 * by tess_test::endless_writer with each case's command, covering streams of unknown length, the
 * caps on pipe input, and memory use in a forked child under an address-space limit.
 */
#include "matrix/matrix.hpp"
#include "matrix/matrix_file.hpp"
#include "tests/support/memory.hpp"
#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using tess_test::read_file;
using tess_test::temp_dir;
using tess_test::write_file;
using tolv::dmat;
using tolv::io::read_matrix;
using tolv::io::read_matrix_with_binary;
using tolv::io::write_matrix;
using tolv::io::write_matrix_with_binary;

// Values fill column-major storage order from index 0.
dmat make(int rows, int cols, std::vector<double> values)
{
  dmat m(rows, cols);
  for (size_t k = 0; k < values.size(); ++k) m(static_cast<int64_t>(k)) = values[k];
  return m;
}

// Compares the shapes, then the raw bytes at 8 per double, so NaN, -0.0 and infinities are
// compared by their bits, where == would fail on NaN or miss a sign.
bool same_bits(const dmat& a, const dmat& b)
{
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         (a.size() == 0 || std::memcmp(a.data(), b.data(), static_cast<size_t>(a.size()) * 8) == 0);
}

// Builds the 16-byte binary header: rows, then cols, as 8-byte values in the host's byte order.
std::string binary_header(uint64_t rows, uint64_t cols)
{
  std::string s(16, '\0');
  std::memcpy(&s[0], &rows, 8);
  std::memcpy(&s[8], &cols, 8);
  return s;
}

// Runs f with the standard error stream captured and returns what it printed.
template <class F>
std::string stderr_of(F f)
{
  tess_test::output_capture cap;
  f();
  return cap.err();
}

// Text output is the counts line, then one line per column holding that column's elements, each
// followed by a space, at 15 significant digits. A 0 x 2 matrix therefore writes two empty lines
// and 3 x 0 writes none. Every case reads back to its own shape into a 7 x 7 matrix.
TEST(MatrixTextFile, WrittenText)
{
  struct text_case {
    dmat m;
    std::string text;
  };
  const std::vector<text_case> cases = {
      {make(2, 3, {1, 2, 3, 4, 5, 6}), "2 3\n1 2 \n3 4 \n5 6 \n"},
      {make(1, 4, {0.1, 1e-07, 2.0, 1.0 / 3.0}), "1 4\n0.1 \n1e-07 \n2 \n0.333333333333333 \n"},
      {make(3, 1, {123456789012345678.0, -0.5, 1e15}), "3 1\n1.23456789012346e+17 -0.5 1e+15 \n"},
      {dmat(), "0 0\n"},
      {dmat(3, 0), "3 0\n"},
      {dmat(0, 2), "0 2\n\n\n"},
  };
  temp_dir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("m.txt");
    ASSERT_EQ(write_matrix(path, c.m), 0);
    EXPECT_EQ(read_file(path), c.text);
    dmat back(7, 7);
    ASSERT_EQ(read_matrix(path, back), 0);
    EXPECT_EQ(back.rows(), c.m.rows());
    EXPECT_EQ(back.cols(), c.m.cols());
  }
}

// The reader treats all whitespace alike and stops after rows * cols numbers, so extra numbers and
// words after them are ignored.
TEST(MatrixTextFile, ReadingIgnoresLayout)
{
  temp_dir dir;
  const dmat expect = make(2, 3, {1, 2, 3, 4, 5, 6});
  for (const std::string text : {"2 3\n1 2 \n3 4 \n5 6 \n", "2 3 1 2 3 4 5 6", "2\n3\n1\n2\n3\n4\n5\n6\n",
                                 "  2   3\t\n1 2 3 4 5 6 7 8 trailing words"}) {
    write_file(dir.file("m.txt"), text);
    dmat m;
    ASSERT_EQ(read_matrix(dir.file("m.txt"), m), 0) << text;
    EXPECT_TRUE(same_bits(m, expect)) << text;
  }
  // A matrix that already holds the file's element count keeps its storage.
  dmat reuse(6, 1);
  const double* storage = reuse.data();
  ASSERT_EQ(read_matrix(dir.file("m.txt"), reuse), 0);
  EXPECT_EQ(reuse.data(), storage);
  EXPECT_EQ(reuse.rows(), 2);
}

TEST(MatrixTextFile, BadFilesFail)
{
  temp_dir dir;
  const std::string path = dir.file("bad.txt");
  // The line names the file and what is wrong with it.
  const auto unreadable = [&path](const std::string& why) {
    return "# [ IO ] cannot read matrix from file: " + path + " (" + why + ")\n";
  };
  const auto bad_element = [&](const std::string& which) {
    return "# [ ERROR ] read matrix error!!!\n" +
           unreadable("number " + which + " its header announces is missing or not a number");
  };
  const std::string no_counts = unreadable("it does not start with its row and column counts");
  const auto too_large = [&](const std::string& shape) {
    return unreadable("its header's shape " + shape + " is too large for a matrix");
  };
  struct bad_case {
    std::string text;
    std::string err;
    bool keeps_header_shape;  // false: the matrix is left untouched
  };
  // A bad number after a valid header still sets the header's shape, so only header errors must
  // leave the matrix untouched. The abc after the sixth number of a 2 x 3 file is never read, so
  // that file passes. The 22-byte file is refused for announcing 10^12 numbers before the matrix
  // is sized.
  const std::vector<bad_case> cases = {
      {"2 3\n1 2 3 4 5 6\n", "", true},  // control: reads
      {"2 3\n1 2 3 4 5 6 abc\n", "", true},
      {"3 3\n1 2 3 4 5 6 abc 8 9\n", bad_element("7 of the 3 x 3"), true},
      {"2 2\n1 2 3\n", bad_element("4 of the 2 x 2"), true},
      {"2 2\n1 2 3 nan\n", bad_element("4 of the 2 x 2"), true},
      {"", no_counts, false},
      {"2", no_counts, false},
      {"x y\n1\n", no_counts, false},
      {"2.5 3\n", no_counts, false},
      {"-1 1\n5\n", too_large("18446744073709551615 x 1"), false},  // read as unsigned: wraps
      {"1000000 1000000\n1 2 3\n",
       unreadable("its header announces 1000000 x 1000000 numbers, more than its 22 bytes hold"), false},
      {"4294967296 4294967296\n1 2 3\n", too_large("4294967296 x 4294967296"), false},  // product wraps to 0
      {"9223372036854775808 0\n", too_large("9223372036854775808 x 0"), false},         // not a signed size
  };
  // Each case reads into a 1 x 2 matrix {-7, -8} and expects status 0 when no message is listed
  // and 1 otherwise, with the exact stderr output.
  for (const auto& c : cases) {
    write_file(path, c.text);
    dmat m = make(1, 2, {-7, -8});
    int status = -1;
    const std::string err = stderr_of([&] { status = read_matrix(path, m); });
    EXPECT_EQ(status, c.err.empty() ? 0 : 1) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
    if (!c.keeps_header_shape) {
      EXPECT_TRUE(same_bits(m, make(1, 2, {-7, -8}))) << c.text;
    }
  }

  // The elements before the failing one are stored.
  write_file(path, "3 3\n1 2 3 4 5 6 abc 8 9\n");
  dmat m;
  stderr_of([&] { read_matrix(path, m); });
  EXPECT_EQ(m.rows(), 3);
  EXPECT_EQ(m.cols(), 3);
  EXPECT_TRUE(same_bits(m, make(3, 3, {1, 2, 3, 4, 5, 6, 0, 0, 0})));

  const std::string missing = dir.file("none/m.txt");
  dmat untouched = make(1, 1, {3});
  // A missing directory returns cannot_open, prints a line of another form than the other read
  // failures, and leaves the matrix alone.
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(read_matrix(missing, untouched), tolv::io::matrix_file_code::cannot_open); }),
            "# [ ERROR ] read matrix error: can not open file: " + missing + "\n");
  EXPECT_EQ(untouched(0), 3.0);
}

TEST(MatrixBinaryFile, RoundTripsBitForBit)
{
  // Binary round trips keep every bit, including NaN, -0.0, infinities and the smallest subnormal,
  // and the file is exactly 16 + 8 * size bytes.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<dmat> cases = {
      make(2, 3, {0.1, -0.0, nan, inf, -inf, 4.9e-324}), make(1, 1, {1.0 / 3.0}), dmat(), dmat(3, 0), dmat(0, 2),
  };
  temp_dir dir;
  for (const auto& m : cases) {
    const std::string path = dir.file("m.bin");
    ASSERT_EQ(write_matrix_with_binary(path, m), 0);
    const std::string bytes = read_file(path);
    EXPECT_EQ(bytes.size(), 16 + 8 * static_cast<size_t>(m.size()));
    EXPECT_EQ(bytes.substr(0, 16), binary_header(m.rows(), m.cols()));
    dmat back(5, 5);
    ASSERT_EQ(read_matrix_with_binary(path, back), 0);
    EXPECT_TRUE(same_bits(back, m));
  }
  // Text round trip of the shapes without elements, for comparison.
  for (const auto& m : cases) {
    if (m.size() > 0) continue;
    ASSERT_EQ(write_matrix(dir.file("m.txt"), m), 0);
    dmat back(5, 5);
    ASSERT_EQ(read_matrix(dir.file("m.txt"), back), 0);
    EXPECT_TRUE(same_bits(back, m));
  }
}

TEST(MatrixBinaryFile, BadFilesFail)
{
  temp_dir dir;
  const std::string path = dir.file("bad.bin");
  // whole is a 2 x 2 file of 16 + 32 = 48 bytes, so the 47-byte cut falls short of the announced
  // count. Bytes past the elements are ignored, and each refused file leaves the matrix as {42}.
  const std::string whole = binary_header(2, 2) + std::string(32, '\x01');
  struct bad_case {
    const char* what;
    std::string bytes;
    int status;
    std::string why;  // what the line says is wrong
  };
  const std::string short_header = "it is shorter than the 16-byte header of a binary matrix";
  const auto beyond = [](const std::string& shape, int bytes) {
    return "its header announces " + shape + " numbers, more than its " + std::to_string(bytes) + " bytes hold";
  };
  const std::vector<bad_case> cases = {
      {"complete", whole, 0, ""},
      {"trailing bytes", whole + "extra", 0, ""},
      {"cut short", whole.substr(0, whole.size() - 1), 1, beyond("2 x 2", 47)},
      {"no elements", binary_header(2, 2), 1, beyond("2 x 2", 16)},
      {"short header", whole.substr(0, 12), 1, short_header},
      {"empty", "", 1, short_header},
      {"overflowing shape", binary_header(4294967296u, 4294967296u) + std::string(8, '\0'), 1,
       "its header's shape 4294967296 x 4294967296 is too large for a matrix"},
      {"count above the limit", binary_header(uint64_t(1) << 61, 1), 1, beyond("2305843009213693952 x 1", 16)},
      {"unsigned shape", binary_header(uint64_t(1) << 63, 0), 1,
       "its header's shape 9223372036854775808 x 0 is too large for a matrix"},
  };
  for (const auto& c : cases) {
    write_file(path, c.bytes);
    dmat m = make(1, 1, {42});
    int status = -1;
    const std::string err = stderr_of([&] { status = read_matrix_with_binary(path, m); });
    EXPECT_EQ(status, c.status) << c.what;
    if (c.status == 0) {
      EXPECT_EQ(err, "") << c.what;
      EXPECT_EQ(m.rows(), 2);
      EXPECT_EQ(m.cols(), 2);
    } else {
      EXPECT_EQ(err, "# [ IO ] cannot read matrix from file: " + path + " (" + c.why + ")\n") << c.what;
      EXPECT_TRUE(same_bits(m, make(1, 1, {42}))) << c.what;
    }
  }
  // A missing binary file prints the system's error text in the same [ IO ] form.
  const std::string missing = dir.file("none.bin");
  dmat m;
  EXPECT_EQ(stderr_of([&] { EXPECT_EQ(read_matrix_with_binary(missing, m), tolv::io::matrix_file_code::cannot_open); }),
            "# [ IO ] cannot read matrix from file: " + missing + " (No such file or directory)\n");
}

// Streams whose size is unknown (pipes) are read with every read checked.
TEST(MatrixBinaryFile, ReadsFromPipes)
{
  temp_dir dir;
  const std::string fifo = dir.file("pipe");
  // mkfifo makes a named pipe, whose size is not known before reading.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct pipe_case {
    std::string bytes;
    int status;
  };
  std::string three(24, '\0');
  const double values[3] = {1.5, -2.0, 8.0};
  std::memcpy(&three[0], values, 24);
  // The cases are a complete pipe, 20 of the 24 element bytes, and a header announcing 2^40
  // elements with only three sent.
  const std::vector<pipe_case> cases = {
      {binary_header(3, 1) + three, 0},
      {binary_header(3, 1) + three.substr(0, 20), 1},
      {binary_header(uint64_t(1) << 40, 1) + three, 1},  // claims far more than it sends
  };
  for (const auto& c : cases) {
    // Opening a FIFO blocks until both ends are open, so the writer runs on its own thread while
    // the reader opens the other end, and join waits for it.
    std::thread writer([&] {
      std::ofstream out(fifo, std::ios::binary);
      out << c.bytes;
    });
    dmat m;
    int status = -1;
    stderr_of([&] { status = read_matrix_with_binary(fifo, m); });
    writer.join();
    EXPECT_EQ(status, c.status);
    if (c.status == 0) {
      EXPECT_TRUE(same_bits(m, make(3, 1, {1.5, -2.0, 8.0})));
    }
  }

  // The text reader works on a FIFO too.
  std::thread writer([&] {
    std::ofstream out(fifo);
    out << "2 1\n0.25 4\n";
  });
  dmat m;
  EXPECT_EQ(read_matrix(fifo, m), 0);
  writer.join();
  EXPECT_TRUE(same_bits(m, make(2, 1, {0.25, 4})));
}

// A pipe that never ends is read up to the pipe limit, and a header that
// claims more numbers than a pipe may give is refused before anything is
// read or sized.
TEST(MatrixFiles, EndlessPipesEndAtTheLimit)
{
  temp_dir dir;
  struct endless_case {
    const char* what;
    bool binary;
    std::string command;
    std::string err;  // after "# [ IO ] the matrix "
  };
  const std::string longer = "is longer than 1 GiB, the most read from a pipe: ";
  const std::string more = "read from a pipe holds more than 256 MiB of numbers (its header gives ";
  // The first case sends a valid header, then only blanks, so the reader hits the 1 GiB cap on
  // pipe input. The others announce more than 256 MiB of doubles and are refused from the header.
  const std::vector<endless_case> cases = {
      {"text, blanks without end", false, "echo 2 1; yes ' '", longer},
      {"text, a header beyond the limit", false, "echo 100000000 100; yes 1", more + "100000000 x 100): "},
      // 2 x 2^24 + 1 doubles is just above 256 MiB.
      {"text, a header just beyond the limit", false, "echo 2 16777217; yes 0", more + "2 x 16777217): "},
      // 2^28 x 1 (2 GiB), then zeros
      {"binary, a header beyond the limit", true,
       "printf '\\0\\0\\0\\20\\0\\0\\0\\0\\1\\0\\0\\0\\0\\0\\0\\0'; cat /dev/zero", more + "268435456 x 1): "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A pipe of its own per case: a killed writer of the case before may
    // still hold the last one open for a moment.
    const std::string fifo = dir.file("pipe" + std::to_string(n++));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    tess_test::endless_writer writer(c.command, fifo);
    dmat m;
    int status = -1;
    const std::string err =
        stderr_of([&] { status = c.binary ? read_matrix_with_binary(fifo, m) : read_matrix(fifo, m); });
    // Both caps return too_long, and the message ends with the FIFO's path.
    EXPECT_EQ(status, tolv::io::matrix_file_code::too_long);
    EXPECT_EQ(err, "# [ IO ] the matrix " + c.err + fifo + "\n");
  }
}

// A pipe's matrix is read within little more than its own size (2 x 4 000 000
// doubles, 61 MiB): each read runs in a child whose address space is capped
// 96 MiB above what it holds when it starts (the elements collected apart
// and then copied took twice their size and more).
TEST(MatrixFiles, PipeReadsStayNearTheirNumbers)
{
  temp_dir dir;
  struct big_case {
    const char* what;
    bool binary;
    std::string command;
  };
  const std::vector<big_case> cases = {
      {"text", false, "echo 2 4000000; yes 0"},
      // 2 x 4 000 000 (0x3d0900), then zeros
      {"binary", true, "printf '\\2\\0\\0\\0\\0\\0\\0\\0\\0\\11\\75\\0\\0\\0\\0\\0'; cat /dev/zero"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fifo = dir.file("big" + std::to_string(n++));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    tess_test::endless_writer writer(c.command, fifo);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child caps its address space at its current VmSize plus 96 MiB, as both soft and hard
      // limit, so a reader holding the numbers twice fails to allocate. Exit code 3 marks a failed
      // setrlimit and 2 a wrong result.
      const rlim_t cap = static_cast<rlim_t>(tess_test::status_kb("VmSize:")) * 1024 + (rlim_t(96) << 20);
      const struct rlimit limit = {cap, cap};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
      dmat m;
      const int status = c.binary ? read_matrix_with_binary(fifo, m) : read_matrix(fifo, m);
      // _exit ends the child without running the atexit handlers or test teardown of its copy of
      // the process.
      _exit(status == 0 && m.rows() == 2 && m.cols() == 4000000 && m(m.size() - 1) == 0 ? 0 : 2);
    }
    int wstatus = 0;
    // The parent only waits for the child and expects it to have exited with 0.
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "child status " << wstatus;
  }
}

TEST(MatrixFiles, WritersReportFailures)
{
  temp_dir dir;
  // Writers return 1 and print an open error for a missing folder, or a write error for /dev/full,
  // which accepts opens and fails every write.
  const dmat m = make(2, 2, {1, 2, 3, 4});
  const dmat big(1000, 100);  // more than any stream buffer: fails while writing
  const std::string missing = dir.file("none/m.txt");
  struct writer_case {
    const char* what;
    int (*write)(const std::string&, const dmat&);
    std::string path;
    const dmat* m;
    std::string err;
  };
  const std::string open_err = "# [ ERROR ] write matrix error: can not open file: ";
  const std::string write_err = "# [ ERROR ] write matrix error: can not write file: ";
  const std::vector<writer_case> cases = {
      {"text, no folder", write_matrix, missing, &m, open_err + missing + "\n"},
      {"binary, no folder", write_matrix_with_binary, missing, &m, open_err + missing + "\n"},
      {"text, full disk", write_matrix, "/dev/full", &m, write_err + "/dev/full\n"},
      {"binary, full disk", write_matrix_with_binary, "/dev/full", &m, write_err + "/dev/full\n"},
      {"text, full disk, large", write_matrix, "/dev/full", &big, write_err + "/dev/full\n"},
      {"binary, full disk, large", write_matrix_with_binary, "/dev/full", &big, write_err + "/dev/full\n"},
  };
  // When /dev/full is absent, its cases are skipped and the test reports the skip at the end.
  const bool have_full = std::ifstream("/dev/full").good();
  for (const auto& c : cases) {
    if (c.path == "/dev/full" && !have_full) continue;
    int status = -1;
    const std::string err = stderr_of([&] { status = c.write(c.path, *c.m); });
    EXPECT_EQ(status, 1) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
  }
  if (!have_full) GTEST_SKIP() << "/dev/full is absent: full-disk cases skipped";
}

}  // namespace
