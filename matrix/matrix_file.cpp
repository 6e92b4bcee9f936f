#include "matrix/matrix_file.hpp"

#include "platform/pelmora/input_file.hpp"
#include "platform/pelmora/output_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>

namespace tolv {
namespace io {

namespace {

using pelmora::matrix::size_type;

int report_write_open(const std::string& path)
{
  std::cerr << "# [ ERROR ] write matrix error: can not open file: " << path << std::endl;
  return matrix_file_code::cannot_open;
}

int report_write_failure(const std::string& path)
{
  std::cerr << "# [ ERROR ] write matrix error: can not write file: " << path << std::endl;
  return matrix_file_code::cannot_write;
}

// The line names the file and what is wrong with it.
int report_unreadable(const std::string& path, const std::string& why)
{
  std::cerr << "# [ IO ] cannot read matrix from file: " << path << " (" << why << ")" << std::endl;
  return matrix_file_code::unreadable;
}

std::string shape_text(std::uint64_t rows, std::uint64_t cols)
{
  return std::to_string(rows) + " x " + std::to_string(cols);
}

// A header's counts that do not fit a matrix.
int report_shape(const std::string& path, std::uint64_t rows, std::uint64_t cols)
{
  return report_unreadable(path, "its header's shape " + shape_text(rows, cols) + " is too large for a matrix");
}

// A header announcing more numbers than the file can hold.
int report_beyond_file(const std::string& path, std::uint64_t rows, std::uint64_t cols, std::int64_t file_size)
{
  return report_unreadable(path, "its header announces " + shape_text(rows, cols) + " numbers, more than its " +
                                     std::to_string(file_size) + " bytes hold");
}

// Element k (0-based) of a matrix that does not read.
int report_element(const std::string& path, std::uint64_t k, std::uint64_t rows, std::uint64_t cols)
{
  return report_unreadable(path, "number " + std::to_string(k + 1) + " of the " + shape_text(rows, cols) +
                                     " its header announces is missing or not a number");
}

// Size in bytes of a regular file, or -1 when it cannot be known (pipes,
// devices), in which case every read is checked instead.
std::int64_t regular_file_size(const std::string& path)
{
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) || ec) return -1;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max())) return -1;
  return static_cast<std::int64_t>(size);
}

int report_pipe_limit(const std::string& path)
{
  std::cerr << "# [ IO ] the matrix is longer than " << pelmora::pipe_input_limit_text
            << ", the most read from a pipe: " << path << std::endl;
  return matrix_file_code::too_long;
}

// A pipe's header that claims more numbers than a pipe may give.
int report_pipe_numbers(const std::string& path, std::uint64_t rows, std::uint64_t cols)
{
  std::cerr << "# [ IO ] the matrix read from a pipe holds more than " << pelmora::pipe_numbers_limit_text
            << " of numbers (its header gives " << rows << " x " << cols << "): " << path << std::endl;
  return matrix_file_code::too_long;
}

bool over_pipe_numbers(std::uint64_t count) { return count > pelmora::pipe_numbers_limit / sizeof(double); }

// Passes on at most `limit` bytes of another stream buffer, then ends the
// input, noting whether more was there.
class limited_buf : public std::streambuf {
 public:
  limited_buf(std::streambuf* from, std::uint64_t limit) : from_(from), left_(limit) {}
  bool exceeded() const { return exceeded_; }

 protected:
  int_type underflow() override
  {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (left_ == 0) {
      exceeded_ = from_->sgetc() != traits_type::eof();
      return traits_type::eof();
    }
    const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(sizeof block_, left_));
    const std::streamsize n = from_->sgetn(block_, want);
    if (n <= 0) return traits_type::eof();
    left_ -= static_cast<std::uint64_t>(n);
    setg(block_, block_, block_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::streambuf* from_;
  std::uint64_t left_;
  bool exceeded_ = false;
  char block_[1 << 16];
};

// rows·cols of a header, or false when a dimension does not fit the matrix's
// signed sizes or the product overflows.
bool header_count(std::uint64_t rows, std::uint64_t cols, std::uint64_t* count)
{
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (rows > limit || cols > limit) return false;
  return !__builtin_mul_overflow(rows, cols, count) && *count <= limit;
}

// Finishes a writer: the stream must have taken every byte and closed cleanly
// (a full disk shows up only at the final flush).
int finish_write(std::ofstream& ofs, const std::string& path)
{
  const bool written = static_cast<bool>(ofs);
  ofs.close();
  if (!written || ofs.fail()) return report_write_failure(path);
  return 0;
}

}  // namespace

int write_matrix(const std::string& path, const dmat& m)
{
  pelmora::output_file ofs(path);
  if (!ofs) return report_write_open(path);
  ofs.precision(15);
  ofs << m.rows() << " " << m.cols() << "\n";
  for (size_type c = 0; c < m.cols(); ++c) {
    for (size_type r = 0; r < m.rows(); ++r) ofs << m(r, c) << " ";
    ofs << "\n";
  }
  return finish_write(ofs, path);
}

int read_matrix(const std::string& path, dmat& m)
{
  // A device (/dev/zero) never ends and holds no checkable count.
  if (!pelmora::regular_input(path, "read matrix", true)) return matrix_file_code::cannot_open;
  std::ifstream file(path);
  if (!file) {
    std::cerr << "# [ ERROR ] read matrix error: can not open file: " << path << std::endl;
    return matrix_file_code::cannot_open;
  }
  // A stream of unknown size (a pipe) is read up to the pipe limit.
  const std::int64_t file_size = regular_file_size(path);
  limited_buf limited(file.rdbuf(), pelmora::pipe_input_limit);
  std::istream ifs(file_size >= 0 ? static_cast<std::streambuf*>(file.rdbuf()) : &limited);
  std::uint64_t rows = 0, cols = 0, count = 0;
  if (!(ifs >> rows >> cols))
    return limited.exceeded() ? report_pipe_limit(path)
                              : report_unreadable(path, "it does not start with its row and column counts");
  if (!header_count(rows, cols, &count)) return report_shape(path, rows, cols);

  // Every element takes at least one character and a separator.
  if (file_size >= 0) {
    if (count > (static_cast<std::uint64_t>(file_size) + 1) / 2) return report_beyond_file(path, rows, cols, file_size);
    m.resize(static_cast<size_type>(rows), static_cast<size_type>(cols));
    for (size_type k = 0; k < static_cast<size_type>(count); ++k) {
      if (!(ifs >> m(k))) {
        std::cerr << "# [ ERROR ] read matrix error!!!" << std::endl;
        return report_element(path, static_cast<std::uint64_t>(k), rows, cols);
      }
    }
    return 0;
  }

  // Unknown size: the header's count is bounded before anything is sized, and
  // the elements go straight into the matrix (a copy would double the peak).
  if (over_pipe_numbers(count)) return report_pipe_numbers(path, rows, cols);
  m.resize(static_cast<size_type>(rows), static_cast<size_type>(cols));
  for (size_type k = 0; k < static_cast<size_type>(count); ++k) {
    if (!(ifs >> m(k))) {
      if (limited.exceeded()) return report_pipe_limit(path);
      std::cerr << "# [ ERROR ] read matrix error!!!" << std::endl;
      return report_element(path, static_cast<std::uint64_t>(k), rows, cols);
    }
  }
  return 0;
}

int write_matrix_with_binary(const std::string& path, const dmat& m)
{
  pelmora::output_file ofs(path, std::ios::binary | std::ios::trunc);
  if (!ofs) return report_write_open(path);
  const std::uint64_t shape[2] = {static_cast<std::uint64_t>(m.rows()), static_cast<std::uint64_t>(m.cols())};
  ofs.write(reinterpret_cast<const char*>(shape), sizeof(shape));
  if (m.size() > 0) {
    ofs.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(m.size() * sizeof(double)));
  }
  return finish_write(ofs, path);
}

int read_matrix_with_binary(const std::string& path, dmat& m)
{
  if (!pelmora::regular_input(path, "read matrix", true)) return matrix_file_code::cannot_open;
  std::ifstream ifs(path, std::ios::binary);
  if (!ifs) return report_unreadable(path, std::strerror(errno));
  std::uint64_t shape[2] = {0, 0};
  std::uint64_t count = 0;
  if (!ifs.read(reinterpret_cast<char*>(shape), sizeof(shape)))
    return report_unreadable(path, "it is shorter than the 16-byte header of a binary matrix");
  if (!header_count(shape[0], shape[1], &count)) return report_shape(path, shape[0], shape[1]);
  const auto rows = static_cast<size_type>(shape[0]);
  const auto cols = static_cast<size_type>(shape[1]);

  const std::int64_t file_size = regular_file_size(path);
  if (file_size >= 0) {
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, sizeof(double), &bytes) || __builtin_add_overflow(bytes, 16u, &bytes) ||
        bytes > static_cast<std::uint64_t>(file_size)) {
      return report_beyond_file(path, shape[0], shape[1], file_size);
    }
    m.resize(rows, cols);
    if (count > 0 && !ifs.read(reinterpret_cast<char*>(m.data()), static_cast<std::streamsize>(count * 8))) {
      return report_unreadable(path, "it ends before the " + shape_text(shape[0], shape[1]) + " numbers of its header");
    }
    return 0;
  }

  // Unknown size: the header's count is bounded before anything is sized, and
  // the elements go straight into the matrix (a copy would double the peak).
  if (over_pipe_numbers(count)) return report_pipe_numbers(path, shape[0], shape[1]);
  m.resize(rows, cols);
  if (count > 0 && !ifs.read(reinterpret_cast<char*>(m.data()), static_cast<std::streamsize>(count * 8)))
    return report_unreadable(path, "it ends before the " + shape_text(shape[0], shape[1]) + " numbers of its header");
  return 0;
}

}  // namespace io
}  // namespace tolv
