#include "frame/read_frame.hpp"

#include "platform/pelmora/input_file.hpp"
#include "platform/pelmora/text_pieces.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

namespace tolv {
namespace surf_frame {

namespace {

// Reads a whole file into memory, in one piece when it is a regular file of
// known size; false when it cannot be opened or is not a regular file (a
// folder, or a device or pipe that may never end).
bool slurp(const std::string& path, std::string& text)
{
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.clear();
  if (std::filesystem::is_regular_file(status)) {
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > 0) {
      text.resize(static_cast<size_t>(size));
      in.read(&text[0], static_cast<std::streamsize>(size));
      text.resize(static_cast<size_t>(in.gcount()));
    }
  }
  std::vector<char> block(1 << 16);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
    text.append(block.data(), static_cast<size_t>(in.gcount()));
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Whitespace-separated tokens of a piece of text, read as numbers the way a
// text stream reads them: an optional '+', then the number; a token that is
// not a number, a negative count, "nan", "inf" or a value out of range fails.
class scanner {
 public:
  scanner(const char* begin, const char* end) : p_(begin), end_(end) {}

  bool count(size_t& value)
  {
    const char* s = start();
    if (!s) return false;
    unsigned long v = 0;
    const auto r = std::from_chars(s, end_, v);
    if (r.ec != std::errc()) return false;
    value = v;
    p_ = r.ptr;
    return true;
  }

  bool number(double& value)
  {
    const char* s = start();
    if (!s) return false;
    const auto r = std::from_chars(s, end_, value);
    if (r.ec != std::errc() || !std::isfinite(value)) return false;
    p_ = r.ptr;
    return true;
  }

  // Moves past the end of the current line.
  void skip_line()
  {
    while (p_ != end_ && *p_ != '\n') ++p_;
    if (p_ != end_) ++p_;
  }

  // The next line (without its line feed); false at the end of the text.
  bool line(const char*& begin, const char*& end)
  {
    if (p_ == end_) return false;
    begin = p_;
    while (p_ != end_ && *p_ != '\n') ++p_;
    end = p_;
    if (p_ != end_) ++p_;
    return true;
  }

  size_t remaining() const { return static_cast<size_t>(end_ - p_); }
  const char* position() const { return p_; }

  // Whether only blanks are left.
  bool at_end() const
  {
    for (const char* p = p_; p != end_; ++p)
      if (!is_space(*p)) return false;
    return true;
  }

 private:
  // Skips blanks and a leading '+'; null at the end of the text.
  const char* start()
  {
    while (p_ != end_ && is_space(*p_)) ++p_;
    if (p_ == end_) return nullptr;
    const char* s = p_;
    if (*s == '+' && s + 1 != end_ && s[1] != '-' && s[1] != '+') ++s;
    return s;
  }

  const char* p_;
  const char* end_;
};

// The numbers of a piece of text, up to the first that cannot be read (bad)
// or the end of the piece.
struct piece_numbers {
  std::vector<double> values;
  bool bad = false;
};

struct frame_numbers {
  size_t count = 0;   // numbers read, at most those wanted
  bool more = false;  // something other than blanks follows the last wanted
};

// Reads `wanted` numbers from the rest of the text into out, the way one
// scanner reads them one after the other: stops at the first that cannot be
// read. The text is cut at blanks into pieces, which are parsed a few per
// thread at a time, and their numbers copied in order.
frame_numbers read_numbers(scanner& text, size_t wanted, double* out)
{
  frame_numbers read;
  const char* begin = text.position();
  const char* end = begin + text.remaining();
  const std::vector<const char*> bounds = pelmora::cut_text(begin, end, is_space);
  const size_t pieces = bounds.size() - 1, at_once = pelmora::pieces_at_once();
  std::vector<piece_numbers> parsed(std::min(pieces, at_once));
  for (size_t first = 0; first < pieces && read.count < wanted; first += at_once) {
    const size_t n = std::min(at_once, pieces - first);
#pragma omp parallel for schedule(dynamic, 1) if (n > 1)
    for (size_t j = 0; j < n; ++j) {
      // Filled on this thread's own: the pieces' records share cache lines.
      std::vector<double> values = std::move(parsed[j].values);
      values.clear();
      bool bad = false;
      scanner in(bounds[first + j], bounds[first + j + 1]);
      // One past those wanted shows that more follows.
      for (double x; values.size() <= wanted;) {
        if (in.number(x)) {
          values.push_back(x);
        } else {
          bad = !in.at_end();
          break;
        }
      }
      parsed[j].values = std::move(values);
      parsed[j].bad = bad;
    }
    // The pieces' places in out, up to the last wanted number or the first
    // that cannot be read; then their numbers are copied on the threads.
    std::vector<size_t> place(n + 1, read.count);
    size_t used = 0;
    while (used < n && place[used] < wanted) {
      const piece_numbers& piece = parsed[used];
      place[used + 1] = place[used] + std::min(piece.values.size(), wanted - place[used]);
      ++used;
      if (piece.bad) break;
    }
#pragma omp parallel for schedule(dynamic, 1) if (used > 1)
    for (size_t j = 0; j < used; ++j)
      std::copy(parsed[j].values.begin(), parsed[j].values.begin() + static_cast<long>(place[j + 1] - place[j]),
                out + place[j]);
    read.count = place[used];
    if (used == 0) continue;
    const piece_numbers& last = parsed[used - 1];
    if (read.count == wanted) {
      // Whatever follows the last wanted number.
      scanner rest(bounds[first + used], end);
      read.more = place[used] - place[used - 1] < last.values.size() || last.bad || !rest.at_end();
      return read;
    }
    if (last.bad) return read;
  }
  if (read.count == wanted) read.more = !text.at_end();  // nothing wanted
  return read;
}

// Every item of `per_item` numbers takes at least that many characters and a
// blank after each but the very last: an upper bound on the item count that
// a text of `bytes` characters can hold, checked before anything is sized.
bool fits(size_t items, size_t per_item, size_t bytes) { return items <= (bytes + 1) / (2 * per_item); }

}  // namespace

int read_vector_field_frame(const std::string& path, pelmora::matrix::matrix<double>& frame, size_t& n_sym)
{
  std::string text;
  if (!pelmora::regular_input(path, "read vector field frame")) return read_frame_code::cannot_open;
  if (!slurp(path, text)) {
    std::cerr << "# [ ERROR: read vector field frame ] Can not open file: " << path << "\n";
    return read_frame_code::cannot_open;
  }
  const char* end = text.data() + text.size();
  const char* begin = text.data() + pelmora::utf8_bom_length(text.data(), end);
  const char* line_end = begin;
  while (line_end != end && *line_end != '\n') ++line_end;

  scanner header(begin, line_end);
  size_t num = 0;
  if (!header.count(num)) {
    std::cerr << "# [ ERROR: read vector field frame ] can not read the face count in the header of file: " << path
              << "\n";
    return read_frame_code::bad_file;
  }
  std::cout << "-- read vector field , num: " << num << "\n";
  if (!header.count(n_sym)) {
    std::cout << "-- can not read n_sym , set default value 4."
              << "\n";
    n_sym = 4;
  }
  std::cout << "   n sym: " << n_sym << "\n";

  scanner body(line_end == end ? end : line_end + 1, end);
  if (!fits(num, 6, body.remaining())) {
    std::cerr << "# [ ERROR: read vector field frame ] the face count " << num
              << " is more than the file can hold: " << path << "\n";
    return read_frame_code::bad_file;
  }
  frame.resize(6, static_cast<long>(num));
  const frame_numbers read = read_numbers(body, 6 * num, frame.data());
  if (read.count < 6 * num) {
    // The file ended, or a token is no number: the numbers read again, one
    // pass on this failing path only, tell which.
    scanner again(line_end == end ? end : line_end + 1, end);
    double x = 0;
    for (size_t k = 0; k < read.count && again.number(x); ++k) {}
    std::cerr << "# [ ERROR: read vector field frame ] ";
    if (again.at_end())
      std::cerr << "file " << path << " ends after " << read.count / 6 << " of the " << num
                << " frames its header announces";
    else
      std::cerr << "frame " << read.count / 6 << " of " << num << " in file " << path << " is not six finite numbers";
    std::cerr << "; a frame file holds \"nf 4\" on its first line, then two vectors (three numbers each) a face.\n";
    return read_frame_code::bad_file;
  }
  if (read.more)
    std::cerr << "-- [ WARNING: read vector field frame ] the file holds more than the " << num
              << " face frames its header announces; the rest is ignored: " << path << "\n";
  return 0;
}

bool read_face_sym_frame(std::string path, pelmora::matrix::matrix<double>& dirs, size_t& n_sym)
{
  std::string text;
  if (!slurp(path, text)) {
    std::cerr << "-- [ ERROR : read face sym frame ] can not open file: " << path << "\n";
    return true;
  }
  scanner in(text.data(), text.data() + text.size());
  size_t num = 0;
  if (!in.count(num) || !in.count(n_sym)) {
    std::cerr << "-- [ ERROR : read face sym frame ] can not read the header of file: " << path << "\n";
    return true;
  }
  std::cout << "-- face number: " << num << "\n";
  std::cout << "-- n    sym   : " << n_sym << "\n";
  if (!fits(num, 3, in.remaining())) {
    std::cerr << "-- [ ERROR : read face sym frame ] the face count " << num
              << " is more than the file can hold: " << path << "\n";
    return true;
  }
  dirs.resize(3, static_cast<long>(num));
  for (size_t i = 0; i < 3 * num; ++i) {
    double x;
    if (!in.number(x)) {
      std::cerr << "-- [ ERROR : read face sym frame ] can not read the direction of face " << i / 3 << " of " << num
                << " in file: " << path << "\n";
      return true;
    }
    dirs(i) = x;
  }
  return false;
}

bool read_vert_frame(const std::string& path, pelmora::matrix::matrix<double>& frames)
{
  std::string text;
  if (!slurp(path, text)) {
    std::cerr << "# [ read vert frame ] can not open file: " << path << "\n";
    return true;
  }
  scanner in(text.data(), text.data() + text.size());
  size_t n = 0;
  if (!in.count(n)) {
    std::cerr << "# [ read vert frame ] can not read vert num in file: " << path << "\n";
    return true;
  }
  in.skip_line();
  if (!fits(n, 6, in.remaining())) {
    std::cerr << "# [ read vert frame ] the vertex count " << n << " is more than the file can hold: " << path << "\n";
    return true;
  }
  frames.resize(6, static_cast<long>(n));
  for (size_t i = 0; i < n; ++i) {
    for (size_t d = 0; d < 2; ++d) {
      const char* b = nullptr;
      const char* e = nullptr;
      bool ok = in.line(b, e);
      if (ok) {
        scanner line(b, e);
        for (size_t c = 0; c < 3 && ok; ++c) {
          double x;
          ok = line.number(x);
          if (ok) frames(3 * d + c, static_cast<long>(i)) = x;
        }
      }
      if (!ok) {
        std::cerr << "# [ read vert frame ] read error!!! can not read frame of vert " << i << " of " << n
                  << " in file: " << path << "\n";
        return true;
      }
    }
  }
  return false;
}

}  // namespace surf_frame
}  // namespace tolv
