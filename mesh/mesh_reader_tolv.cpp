#include "mesh/mesh_reader_tolv.hpp"

#include "platform/pelmora/input_file.hpp"
#include "platform/pelmora/text_pieces.hpp"

#include "mesh/filename_parser.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tolv::io {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_blanks(const char* p, const char* e)
{
  while (p < e && is_blank(*p)) ++p;
  return p;
}

// A number ends at a blank, a comment or the end of its line.
bool at_token_end(const char* p, const char* e) { return p == e || is_blank(*p) || *p == '#'; }

// Unsigned decimal integer token (optional '+'); nullptr when malformed.
const char* read_count(const char* p, const char* e, std::size_t& value)
{
  p = skip_blanks(p, e);
  if (p < e && *p == '+') ++p;
  if (p == e || !is_digit(*p)) return nullptr;
  std::size_t v = 0;
  for (; p < e && is_digit(*p); ++p) {
    const std::size_t d = static_cast<std::size_t>(*p - '0');
    if (v > (std::numeric_limits<std::size_t>::max() - d) / 10) return nullptr;
    v = v * 10 + d;
  }
  if (!at_token_end(p, e)) return nullptr;
  value = v;
  return p;
}

// Decimal floating-point token ([+-]digits[.digits][e[+-]digits]); nullptr
// when malformed or not finite.
const char* read_real(const char* p, const char* e, double& value)
{
  p = skip_blanks(p, e);
  const char* q = p;
  if (q < e && (*q == '+' || *q == '-')) ++q;
  if (q == e || !(is_digit(*q) || (*q == '.' && q + 1 < e && is_digit(q[1])))) return nullptr;
  const char* start = *p == '+' ? p + 1 : p;
  double v = 0.0;
  const auto r = std::from_chars(start, e, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too small or too large for a double: take what strtod makes of it.
    const std::string token(start, r.ptr);
    v = std::strtod(token.c_str(), nullptr);
  } else if (r.ec != std::errc()) {
    return nullptr;
  }
  if (!std::isfinite(v) || !at_token_end(r.ptr, e)) return nullptr;
  value = v;
  return r.ptr;
}

// Why a vertex's three coordinates after p do not read: a coordinate that is
// a number but not a finite one (nan, inf, or beyond the largest double as
// 1e400) is named as such, anything else as not three numbers.
std::string vertex_reason(const char* p, const char* e, std::size_t vertex, const char* what)
{
  double x = 0.0;
  for (int r = 0; r < 3; ++r) {
    const char* q = read_real(p, e, x);
    if (q) {
      p = q;
      continue;
    }
    p = skip_blanks(p, e);
    const char* t = p;
    while (!at_token_end(t, e)) ++t;
    const std::string token(p, t);
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (!token.empty() && end == token.c_str() + token.size() && !std::isfinite(v))
      return "vertex " + std::to_string(vertex) + " has a coordinate that is not a finite number (" + token + ")";
    break;
  }
  return std::string("a vertex ") + what + " needs three numbers";
}

// Reads a text file line by line through a buffer of 1 MB (grown only for a
// longer line), so that large meshes never sit in memory as text. Lines are
// counted from 1; a line stays valid until the next call. The reading is
// bounded whatever the input: a line may hold at most 64 MB, and an input of
// unknown size (a pipe) at most pelmora::pipe_input_limit bytes; past either
// limit the reading ends with limit() set.
class line_reader {
 public:
  static constexpr std::size_t max_line = std::size_t(64) << 20;
  // The most bytes of numbers kept from a pipe: stored vertices and ids take
  // up to four times their text, and their lists grow by doubling, so the
  // text limit alone would let a pipe of short records take several GiB.
  static constexpr std::size_t max_pipe_data = std::size_t(256) << 20;
  static constexpr const char* max_pipe_data_text = "the mesh read from a pipe holds more than 256 MiB of numbers";
  // Whether numbers of that many bytes exceed what a pipe may give.
  bool pipe_data_over(std::size_t bytes) const { return !size_known_ && bytes > max_pipe_data; }

  explicit line_reader(const std::string& name) : in_(name, std::ios::binary)
  {
    std::error_code ec;
    const auto size = std::filesystem::file_size(name, ec);
    if (!ec) {
      size_known_ = true;
      size_ = static_cast<std::size_t>(size);
    }
  }
  bool is_open() const { return in_.is_open(); }

  bool next(const char*& b, const char*& e)
  {
    for (;;) {
      const char* data = buf_.get();
      if (scan_ < end_) {
        const void* nl = std::memchr(data + scan_, '\n', end_ - scan_);
        if (nl) {
          b = data + begin_;
          e = static_cast<const char*>(nl);
          // A long line found whole in one read is refused like one still
          // growing.
          if (static_cast<std::size_t>(e - b) > max_line) return stop("a line is longer than 64 MB");
          take(static_cast<std::size_t>(e - data) + 1);
          return true;
        }
        scan_ = end_;
      }
      if (end_ - begin_ > max_line) return stop("a line is longer than 64 MB");
      if (!size_known_ && read_ > pelmora::pipe_input_limit)
        return stop(std::string("the input is longer than ") + pelmora::pipe_input_limit_text +
                    ", the most read from a pipe");
      if (eof_) {
        if (begin_ == end_) return false;
        b = data + begin_;
        e = data + end_;
        take(end_);
        return true;
      }
      load();
    }
  }
  // Next line that holds something other than blanks or a comment, with
  // b at its first non-blank character.
  bool next_content(const char*& b, const char*& e)
  {
    while (next(b, e)) {
      b = skip_blanks(b, e);
      if (b < e && *b != '#') return true;
    }
    return false;
  }
  // The unread lines as one block [b, e) of whole lines, at least want
  // bytes of them when the input holds that many, ending after a line end
  // (or at the input's end). False at the end of the input, and when the
  // next line is longer than 64 MB (limit() set). The block is consumed;
  // line() is left to the caller (set_line).
  bool next_block(const char*& b, const char*& e, std::size_t want)
  {
    min_capacity_ = want;
    for (;;) {
      const std::size_t unread = end_ - begin_;
      if (eof_ || unread >= want) {
        if (unread == 0) return false;
        const char* data = buf_.get();
        const void* nl = memrchr(data + begin_, '\n', unread);
        if (nl || eof_) {
          b = data + begin_;
          e = nl ? static_cast<const char*>(nl) + 1 : data + end_;
          consumed_ += static_cast<std::size_t>(e - b);
          begin_ = scan_ = static_cast<std::size_t>(e - data);
          return true;
        }
        if (unread > max_line) {
          limit_ = "a line is longer than 64 MB";
          return false;
        }
        want = unread + 1;  // one line, not whole yet
      }
      load();
    }
  }
  std::size_t line() const { return line_; }
  void set_line(std::size_t line) { line_ = line; }
  // Bytes of the lines already returned.
  std::size_t consumed() const { return consumed_; }
  // Why the reading stopped before the end of the input; empty when it
  // reached the end.
  const std::string& limit() const { return limit_; }
  // Whether the input's size is known (a regular file), and then the bytes
  // after the current line.
  bool size_known() const { return size_known_; }
  std::size_t bytes_left() const { return size_ > consumed_ ? size_ - consumed_ : 0; }

 private:
  void take(std::size_t next_begin)
  {
    consumed_ += next_begin - begin_;
    begin_ = scan_ = next_begin;
    ++line_;
  }
  bool stop(const std::string& why)
  {
    limit_ = why;
    line_ = line_ + 1;  // the line being read
    return false;
  }
  // Keeps the unread bytes at the front and reads more behind them, in a
  // larger buffer when the unread bytes fill it. A pipe is read up to one
  // byte past its limit, which shows that the limit is exceeded.
  void load()
  {
    const std::size_t keep = end_ - begin_;
    if (!buf_ || keep == capacity_ || capacity_ < min_capacity_) {
      const std::size_t capacity =
          std::max(capacity_ == 0 ? std::size_t(1) << 20 : 2 * capacity_, std::min(min_capacity_, max_line + 2));
      std::unique_ptr<char[]> larger(new char[capacity]);
      if (keep) std::memcpy(larger.get(), buf_.get() + begin_, keep);
      buf_ = std::move(larger);
      capacity_ = capacity;
    } else if (begin_ > 0 && keep > 0) {
      std::memmove(buf_.get(), buf_.get() + begin_, keep);
    }
    scan_ -= begin_;
    begin_ = 0;
    end_ = keep;
    std::size_t want = capacity_ - end_;
    if (!size_known_)
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, pelmora::pipe_input_limit + 1 - read_));
    in_.read(buf_.get() + end_, static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(in_.gcount());
    end_ += got;
    const bool first = read_ == 0;
    read_ += got;
    if (!in_) eof_ = true;  // end of file, or a read error: both end the text
    if (first) {
      // A byte-order mark before the first line is no part of its text.
      const std::size_t bom = pelmora::utf8_bom_length(buf_.get(), buf_.get() + end_);
      begin_ = scan_ = bom;
      consumed_ += bom;
    }
  }

  std::ifstream in_;
  std::unique_ptr<char[]> buf_;
  std::size_t capacity_ = 0;
  std::size_t min_capacity_ = 0;  // the size of the blocks asked for
  std::size_t begin_ = 0;         // first unread byte
  std::size_t scan_ = 0;          // bytes before this hold no line end
  std::size_t end_ = 0;           // end of the bytes read
  bool eof_ = false;
  bool size_known_ = false;
  std::size_t size_ = 0;
  std::size_t consumed_ = 0;  // bytes of the lines already returned
  std::uint64_t read_ = 0;    // bytes read from the input
  std::size_t line_ = 0;
  std::string limit_;
};

// Storage for a number of items that a file's header announces: taken at
// once when the file's size has confirmed the count, otherwise (a pipe)
// grown as the items arrive, so that a header alone cannot make a large
// allocation.
template <class T>
class announced {
 public:
  announced(long rows, std::size_t count, bool confirmed) : rows_(rows), count_(count), confirmed_(confirmed)
  {
    if (confirmed_) fixed_.resize(rows_, static_cast<long>(count_));
  }
  T* item(std::size_t i)
  {
    const std::size_t r = static_cast<std::size_t>(rows_);
    if (confirmed_) return fixed_.data() + r * i;
    if (grown_.size() < r * (i + 1)) grown_.resize(r * (i + 1));
    return grown_.data() + r * i;
  }
  void move_to(pelmora::matrix::matrix<T>& m)
  {
    if (!confirmed_) {
      fixed_.resize(rows_, static_cast<long>(count_));
      std::copy(grown_.begin(), grown_.end(), fixed_.data());
    }
    m = std::move(fixed_);
  }

 private:
  long rows_;
  std::size_t count_;
  bool confirmed_;
  pelmora::matrix::matrix<T> fixed_;
  std::vector<T> grown_;
};

// Collects face vertex ids straight into a matrix of the expected count
// (every face of the size of the first one), and moves to a growing list
// only when the faces turn out larger.
class id_sink {
 public:
  void expect(std::size_t n)
  {
    fixed_.resize(static_cast<long>(n), 1);
    capacity_ = n;
  }
  void push(std::size_t id)
  {
    if (!spilled_ && count_ < capacity_) {
      fixed_.data()[count_++] = id;
      return;
    }
    if (!spilled_) {
      spill_.assign(fixed_.data(), fixed_.data() + count_);
      spilled_ = true;
    }
    spill_.push_back(id);
    ++count_;
  }
  void append(const unsigned long* b, const unsigned long* e)
  {
    const std::size_t n = static_cast<std::size_t>(e - b);
    if (!spilled_ && count_ + n <= capacity_) {
      std::copy(b, e, fixed_.data() + count_);
      count_ += n;
      return;
    }
    for (; b != e; ++b) push(*b);
  }
  std::size_t size() const { return count_; }
  void move_to(idmat& F)
  {
    if (!spilled_ && count_ == capacity_) {
      F = std::move(fixed_);
      return;
    }
    idmat out(static_cast<long>(count_), 1);
    const unsigned long* from = spilled_ ? spill_.data() : fixed_.data();
    std::copy(from, from + count_, out.data());
    F = std::move(out);
  }

 private:
  idmat fixed_;
  std::size_t capacity_ = 0;
  std::size_t count_ = 0;
  bool spilled_ = false;
  std::vector<unsigned long> spill_;
};

// Calls line(b, e) for each line of [begin, end) in order, e the line's end
// (its line-end character, or end for a last line without one), until it
// returns false; returns how many lines it was called for.
template <class Line>
std::size_t each_line(const char* begin, const char* end, Line line)
{
  std::size_t count = 0;
  for (const char* p = begin; p < end;) {
    const char* e = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!e) e = end;
    ++count;
    if (!line(p, e)) break;
    p = e + 1;
  }
  return count;
}

// What a piece of an OFF file's body holds (first pass), and what it gave
// (second pass): its faces' ids in order and its first failure.
struct off_piece {
  std::size_t lines = 0, contents = 0;
  std::vector<unsigned long> ids;
  std::size_t fail_line = 0;  // line of the failure in the piece, from 1; 0 when none
  int code = 0;
  std::string reason;
};

bool is_content(const char* b, const char* e)
{
  b = skip_blanks(b, e);
  return b < e && *b != '#';
}

// Parses the lines [b, e) of an OFF body, whose first content line is
// content line at (vertex at, or face at - nv): vertices straight into
// coords, faces' sizes into starts and their ids into the piece. A failure
// is kept in the piece with its line in the piece.
void parse_off_piece(const char* b, const char* e, std::size_t at, std::size_t nv, std::size_t wanted,
                     announced<double>& coords, announced<unsigned long>& starts, off_piece& piece)
{
  std::vector<unsigned long> piece_ids = std::move(piece.ids);  // on this thread's own
  piece_ids.clear();
  piece.fail_line = 0;
  std::size_t in_piece = 0;
  auto failed = [&](int code, std::string reason) {
    piece.fail_line = in_piece;
    piece.code = code;
    piece.reason = std::move(reason);
  };
  each_line(b, e, [&](const char* lb, const char* end) {
    if (at >= wanted) return false;
    ++in_piece;
    if (static_cast<std::size_t>(end - lb) > line_reader::max_line) {
      failed(mesh_reader_code::off_too_long, "a line is longer than 64 MB");
      return false;
    }
    lb = skip_blanks(lb, end);
    if (lb == end || *lb == '#') return true;
    if (at < nv) {
      double* xyz = coords.item(at);
      const char* q = lb;
      for (int r = 0; r < 3 && q; ++r) q = read_real(q, end, xyz[r]);
      if (!q) {
        failed(mesh_reader_code::off_bad_vertex, vertex_reason(lb, end, at, "line"));
        return false;
      }
    } else {
      std::size_t k = 0;
      const char* q = read_count(lb, end, k);
      if (!q) {
        failed(mesh_reader_code::off_bad_face, "a face line needs its vertex count");
        return false;
      }
      // Each id takes at least 2 bytes of the line, so k is bounded
      // before it sizes anything.
      if (k > static_cast<std::size_t>(end - lb)) {
        failed(mesh_reader_code::off_bad_face, "a face line needs " + std::to_string(k) + " vertex ids");
        return false;
      }
      for (std::size_t i = 0; i < k && q; ++i) {
        std::size_t id = 0;
        q = read_count(q, end, id);
        piece_ids.push_back(id);
      }
      if (!q) {
        failed(mesh_reader_code::off_bad_face, "a face line needs " + std::to_string(k) + " vertex ids");
        return false;
      }
      *starts.item(at - nv + 1) = k;  // the face's size until the pieces are joined
    }
    ++at;
    return true;
  });
  piece.ids = std::move(piece_ids);
}

// The vertex and face lines of an OFF file of known size, after its counts:
// read in blocks of whole lines, each cut into pieces at line ends. A first
// pass counts each piece's lines and content lines, which tells every line's
// number and every content line's place (vertex i or face f); a second
// parses the pieces on the threads, vertices straight into place, faces'
// ids in the piece; the pieces are then joined in order. Failures are those
// of one pass from the start: the first in the file is the one reported,
// with its line, and lines after the last face are never looked at.
// Returns 0, or fail's code after its line.
template <class Fail>
int read_off_body(line_reader& lines, std::size_t nv, std::size_t nf, dmat& V, idmat& F, idmat& FS, Fail fail)
{
  const std::size_t wanted = nv + nf;
  announced<double> coords(3, nv, true);
  announced<unsigned long> starts(1, nf + 1, true);
  *starts.item(0) = 0;
  id_sink ids;
  std::size_t done = 0;             // content lines read
  std::size_t line = lines.line();  // lines read
  const std::size_t at_once = pelmora::pieces_at_once();
  std::vector<off_piece> pieces;
  const char* b = nullptr;
  const char* e = nullptr;
  while (done < wanted && lines.next_block(b, e, at_once * pelmora::text_piece_bytes)) {
    const std::vector<const char*> bounds = pelmora::cut_text(b, e, [](char c) { return c == '\n'; });
    const std::size_t n = bounds.size() - 1;
    pieces.resize(std::max(pieces.size(), n));
#pragma omp parallel for schedule(dynamic, 1) if (n > 1)
    for (std::size_t j = 0; j < n; ++j) {
      std::size_t contents = 0;
      pieces[j].lines = each_line(bounds[j], bounds[j + 1], [&contents](const char* lb, const char* end) {
        contents += is_content(lb, end);
        return true;
      });
      pieces[j].contents = contents;
    }
    std::vector<std::size_t> first_content(n + 1, done);
    for (std::size_t j = 0; j < n; ++j) first_content[j + 1] = first_content[j] + pieces[j].contents;

#pragma omp parallel for schedule(dynamic, 1) if (n > 1)
    for (std::size_t j = 0; j < n; ++j)
      parse_off_piece(bounds[j], bounds[j + 1], first_content[j], nv, wanted, coords, starts, pieces[j]);

    for (std::size_t j = 0; j < n; ++j) {
      const off_piece& piece = pieces[j];
      if (piece.fail_line) {
        lines.set_line(line + piece.fail_line);
        return fail(piece.code, piece.reason);
      }
      const std::size_t from = std::max(first_content[j], nv), to = std::min(first_content[j + 1], wanted);
      if (from < to && from == nv) {
        // The size of the first face for all: its ids' room, when the file
        // can hold them.
        const std::size_t k = *starts.item(1);
        if (k > 0 && nf <= (lines.bytes_left() / 2 + static_cast<std::size_t>(e - bounds[j]) / 2 + k) / k)
          ids.expect(k * nf);
      }
      for (std::size_t f = from; f < to; ++f) *starts.item(f - nv + 1) += *starts.item(f - nv);
      ids.append(piece.ids.data(), piece.ids.data() + piece.ids.size());
      line += piece.lines;
    }
    done = std::min(first_content[n], wanted);
  }
  if (done < wanted) {
    lines.set_line(line);
    if (!lines.limit().empty()) {
      lines.set_line(line + 1);
      return fail(mesh_reader_code::off_too_long, lines.limit());
    }
    if (done < nv)
      return fail(mesh_reader_code::off_ends_early,
                  "the file ends after " + std::to_string(done) + " of " + std::to_string(nv) + " vertices");
    return fail(mesh_reader_code::off_ends_early,
                "the file ends after " + std::to_string(done - nv) + " of " + std::to_string(nf) + " faces");
  }
  coords.move_to(V);
  ids.move_to(F);
  starts.move_to(FS);
  return 0;
}

// The records of an OBJ file that the reader keeps, told by their tag.
enum class obj_record { other, vertex, face };

// The kind of the content line [b, e) (b at its first non-blank), and t at
// the end of its tag.
obj_record obj_kind(const char* b, const char* e, const char*& t)
{
  t = b;
  while (t < e && !is_blank(*t)) ++t;
  if (t - b != 1) return obj_record::other;
  if (*b == 'v') return obj_record::vertex;
  // An "l" record is a polyline (an exporter's curve or edge), not a face.
  return *b == 'f' ? obj_record::face : obj_record::other;
}

// A vertex record's three numbers after its tag; false when malformed.
bool obj_vertex(const char* t, const char* e, double* x)
{
  const char* p = t;
  for (int r = 0; r < 3 && p; ++r) p = read_real(p, e, x[r]);
  return p != nullptr;
}

// A face record's vertex indices after its tag, each handed to push as a
// 0-based id; nv vertices come before the record. Null, or why the record
// is refused.
template <class Push>
const char* obj_face(const char* t, const char* e, std::size_t nv, Push push)
{
  for (const char* p = skip_blanks(t, e); p < e && *p != '#'; p = skip_blanks(p, e)) {
    // The index is the integer at the start of the token (7 in 7/3/2).
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (p == e || !is_digit(*p)) return "a face record holds a malformed vertex index";
    std::size_t v = 0;
    for (; p < e && is_digit(*p); ++p) {
      const std::size_t d = static_cast<std::size_t>(*p - '0');
      if (v > (std::numeric_limits<std::size_t>::max() - d) / 10) return "a face record holds a malformed vertex index";
      v = v * 10 + d;
    }
    while (p < e && !is_blank(*p)) ++p;
    if (v == 0) return "a face record holds the vertex index 0";
    if (negative && v > nv) return "a face record refers back past the first vertex";
    push(negative ? nv - v : v - 1);
  }
  return nullptr;
}

// What a piece of an OBJ file holds (first pass) and gave (second pass): its
// faces' starts (in its own ids) and ids, and its first failure.
struct obj_piece {
  std::size_t lines = 0, vertices = 0;
  std::vector<unsigned long> starts, ids;
  std::size_t fail_line = 0;  // line of the failure in the piece, from 1; 0 when none
  int code = 0;
  std::string reason;
};

// The records of an OBJ file of known size, the way read_off_body reads an
// OFF body: blocks of whole lines cut into pieces; a first pass counts each
// piece's lines and vertex records (which places every vertex, and gives a
// face's relative indices their base), a second parses the pieces on the
// threads, and they are joined in order. Returns 0, or fail's code after
// its line; then the reading has reached the end, or the limit that the
// caller reports.
template <class Fail>
int read_obj_records(line_reader& lines, std::vector<double>& coords, std::vector<unsigned long>& starts, id_sink& ids,
                     Fail fail)
{
  std::size_t line = lines.line();
  std::vector<obj_piece> pieces;
  const char* b = nullptr;
  const char* e = nullptr;
  while (lines.next_block(b, e, pelmora::pieces_at_once() * pelmora::text_piece_bytes)) {
    const std::vector<const char*> bounds = pelmora::cut_text(b, e, [](char c) { return c == '\n'; });
    const std::size_t n = bounds.size() - 1;
    pieces.resize(std::max(pieces.size(), n));
#pragma omp parallel for schedule(dynamic, 1) if (n > 1)
    for (std::size_t j = 0; j < n; ++j) {
      std::size_t vertices = 0;
      pieces[j].lines = each_line(bounds[j], bounds[j + 1], [&vertices](const char* p, const char* end) {
        const char* lb = skip_blanks(p, end);
        const char* t = nullptr;
        vertices += lb < end && obj_kind(lb, end, t) == obj_record::vertex;
        return true;
      });
      pieces[j].vertices = vertices;
    }
    std::vector<std::size_t> first_vertex(n + 1, coords.size() / 3);
    for (std::size_t j = 0; j < n; ++j) first_vertex[j + 1] = first_vertex[j] + pieces[j].vertices;
    coords.resize(3 * first_vertex[n]);

#pragma omp parallel for schedule(dynamic, 1) if (n > 1)
    for (std::size_t j = 0; j < n; ++j) {
      obj_piece& piece = pieces[j];
      // Filled on this thread's own: the pieces' records share cache lines.
      std::vector<unsigned long> piece_starts = std::move(piece.starts), piece_ids = std::move(piece.ids);
      piece_starts.clear();
      piece_ids.clear();
      piece.fail_line = 0;
      std::size_t nv = first_vertex[j], in_piece = 0;
      each_line(bounds[j], bounds[j + 1], [&](const char* lb, const char* end) {
        ++in_piece;
        const char* reason = nullptr;
        std::string why;  // a vertex record's reason, which names the vertex
        int code = 0;
        if (static_cast<std::size_t>(end - lb) > line_reader::max_line) {
          code = mesh_reader_code::obj_too_long;
          reason = "a line is longer than 64 MB";
        } else if ((lb = skip_blanks(lb, end)) < end && *lb != '#') {
          const char* t = nullptr;
          const obj_record kind = obj_kind(lb, end, t);
          if (kind == obj_record::vertex) {
            if (obj_vertex(t, end, coords.data() + 3 * nv))
              ++nv;
            else
              code = mesh_reader_code::obj_bad_vertex, why = vertex_reason(t, end, nv, "record");
          } else if (kind == obj_record::face) {
            piece_starts.push_back(piece_ids.size());
            reason = obj_face(t, end, nv, [&piece_ids](std::size_t id) { piece_ids.push_back(id); });
            if (reason) code = mesh_reader_code::obj_bad_index;
          }
        }
        if (!reason && why.empty()) return true;
        piece.fail_line = in_piece;
        piece.code = code;
        piece.reason = reason ? std::string(reason) : std::move(why);
        return false;
      });
      piece.starts = std::move(piece_starts);
      piece.ids = std::move(piece_ids);
    }

    for (std::size_t j = 0; j < n; ++j) {
      const obj_piece& piece = pieces[j];
      if (piece.fail_line) {
        lines.set_line(line + piece.fail_line);
        return fail(piece.code, piece.reason);
      }
      for (const unsigned long start : piece.starts) starts.push_back(ids.size() + start);
      ids.append(piece.ids.data(), piece.ids.data() + piece.ids.size());
      line += piece.lines;
    }
  }
  lines.set_line(line + !lines.limit().empty());  // a limit: the line being read
  return 0;
}

}  // namespace

void mesh_reader::not_read_format(const std::string& name)
{
  std::cerr << "# [ ERROR ] " << name << ": meshes are read from OFF (.off) and OBJ (.obj) files." << std::endl;
}

namespace {

// The first bytes of a regular file (none of a pipe: its bytes would be
// gone) and its size.
struct file_head {
  std::string bytes;
  std::uintmax_t size = 0;
};

bool read_head(const std::string& name, file_head& head)
{
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec) || ec) return false;
  head.size = std::filesystem::file_size(name, ec);
  if (ec) return false;
  std::ifstream file(name, std::ios::binary);
  head.bytes.resize(1024);
  file.read(&head.bytes[0], static_cast<std::streamsize>(head.bytes.size()));
  head.bytes.resize(static_cast<std::size_t>(file.gcount()));
  return true;
}

// The packer whose mark starts the file ("gzip", ...), or null.
const char* compressed_by(const file_head& head)
{
  static const struct {
    const char* packer;
    unsigned char mark[6];
    std::size_t size;
  } marks[] = {{"gzip", {0x1f, 0x8b}, 2},
               {"bzip2", {'B', 'Z', 'h'}, 3},
               {"xz", {0xfd, '7', 'z', 'X', 'Z', 0}, 6},
               {"zstd", {0x28, 0xb5, 0x2f, 0xfd}, 4},
               {"zip", {'P', 'K', 3, 4}, 4}};
  for (const auto& m : marks)
    if (head.bytes.size() >= m.size && std::memcmp(head.bytes.data(), m.mark, m.size) == 0) return m.packer;
  return nullptr;
}

// The mesh format, other than the suffix's, that the file plainly holds
// ("a PLY", "an ASCII STL", "a binary STL"), or null: an exporter's file saved
// under a name ending in .obj or .off.
const char* other_format(const file_head& head)
{
  const std::string& b = head.bytes;
  if (b.compare(0, 4, "ply\n") == 0 || b.compare(0, 5, "ply\r\n") == 0) return "a PLY";
  if (b.compare(0, 6, "solid ") == 0 && b.find("facet normal") != std::string::npos) return "an ASCII STL";
  // 80 bytes of header, a little-endian triangle count, 50 bytes a triangle.
  if (b.size() >= 84) {
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i) count = count * 256 + static_cast<unsigned char>(b[80 + static_cast<std::size_t>(i)]);
    if (count > 0 && head.size == 84 + 50 * static_cast<std::uintmax_t>(count)) return "a binary STL";
  }
  return nullptr;
}

}  // namespace

int mesh_reader::read(const std::string& name, dmat& V, idmat& F, idmat& FS)
{
  if (!pelmora::regular_input(name, "read mesh", true)) return mesh_reader_code::not_regular;
  // Compressed text, or another format under an OBJ or OFF name, would be
  // read as lines of garbage ("the mesh has no faces", or counts missing),
  // which does not say what is wrong.
  const file_type type = filename_parser::type(name);
  file_head head;
  if (read_head(name, head)) {
    if (const char* packer = compressed_by(head)) {
      std::cerr << "# [ ERROR ] " << name << ": the file is " << packer
                << "-compressed; decompress it first (meshes are read from OFF (.off) and OBJ (.obj) text files)."
                << std::endl;
      return mesh_reader_code::compressed;
    }
    const char* other = (type == TYPE_OBJ || type == TYPE_OFF) ? other_format(head) : nullptr;
    if (other) {
      std::cerr << "# [ ERROR ] " << name << ": the file holds " << other << " mesh, not "
                << (type == TYPE_OBJ ? "OBJ" : "OFF")
                << "; convert it first (meshes are read from OFF (.off) and OBJ (.obj) text files)." << std::endl;
      return mesh_reader_code::other_format;
    }
  }
  std::cout << "-- [ Read file ] type: " << filename_parser::type_name(type) << std::endl;
  switch (type) {
    case TYPE_OBJ:
      return read_obj(name, V, F, FS);
    case TYPE_OFF:
      return read_off(name, V, F, FS);
    case TYPE_STL:
      return read_stl(name, V, F, FS);
    case TYPE_PLY:
      return read_ply(name, V, F, FS);
    case TYPE_VTK:
      return read_vtk(name, V, F, FS);
    default:
      // No suffix (/dev/stdin) or one no reader knows (.txt, .gz).
      not_read_format(name);
      return mesh_reader_code::unknown_type;
  }
}

int mesh_reader::read_off(const std::string& name, dmat& V, idmat& F, idmat& FS)
{
  std::cout << "# [ Start to read OFF file ]" << std::endl;
  line_reader lines(name);
  if (!lines.is_open()) {
    std::cerr << "# [ Error: read off ] Can't open file: " << name << std::endl;
    return mesh_reader_code::off_cannot_open;
  }
  auto fail = [&](int code, const std::string& reason) {
    std::cerr << "# [ Error: read off ] " << reason << ", line " << lines.line() << " of file: " << name << std::endl;
    return code;
  };
  // The reading ended early: at a limit, or at the end of the file.
  auto ended = [&](const std::string& reason) {
    return lines.limit().empty() ? fail(mesh_reader_code::off_ends_early, reason)
                                 : fail(mesh_reader_code::off_too_long, lines.limit());
  };

  // Header: blank, comment and other non-numeric lines are skipped until the
  // counts, which may also follow the "OFF" keyword (or COFF, NOFF, ...) on
  // its own line.
  const char* b = nullptr;
  const char* e = nullptr;
  const char* counts = nullptr;
  while (!counts && lines.next_content(b, e)) {
    const char* t = b;
    while (t < e && !is_blank(*t) && *t != '#') ++t;
    const bool keyword = t - b >= 3 && (t[-3] | 0x20) == 'o' && (t[-2] | 0x20) == 'f' && (t[-1] | 0x20) == 'f';
    // 4OFF gives each vertex a fourth (homogeneous) coordinate, nOFF the
    // vertices' dimension on the next line: read as OFF they would give
    // other points, or fail on a line that is not the cause.
    const bool homogeneous = keyword && std::find(b, t - 3, '4') != t - 3;
    const bool dimension = keyword && t - b >= 4 && t[-4] == 'n' && t[-3] == 'O';
    if (homogeneous || dimension)
      return fail(mesh_reader_code::off_bad_counts,
                  "the header " + std::string(b, t) +
                      (homogeneous ? " gives each vertex a fourth (homogeneous) coordinate"
                                   : " gives the vertices' dimension on the next line") +
                      ", which is not read; write the vertices as x y z under OFF");
    if (!keyword && is_digit(*b)) {
      counts = b;
      break;
    }
    if (keyword) {
      const char* rest = skip_blanks(t, e);
      if (rest < e && *rest != '#') counts = rest;
    }
  }
  if (!counts && !lines.limit().empty()) return fail(mesh_reader_code::off_too_long, lines.limit());
  if (!counts) return fail(mesh_reader_code::off_no_counts, "the file ends before the vertex and face counts");
  std::size_t nv = 0, nf = 0;
  const char* p = read_count(counts, e, nv);
  if (p) p = read_count(p, e, nf);
  if (!p)
    return fail(mesh_reader_code::off_bad_counts, "the counts line needs the vertex and face counts as two integers");
  // A vertex line takes at least 6 bytes ("0 0 0\n"), a face line 2 ("0\n");
  // the last line may lack its newline. A pipe may hold up to its limit.
  const bool sized = lines.size_known();
  const std::size_t pipe_left = static_cast<std::size_t>(pelmora::pipe_input_limit) -
                                std::min(lines.consumed(), static_cast<std::size_t>(pelmora::pipe_input_limit));
  const std::size_t room = (sized ? lines.bytes_left() : pipe_left) + 1;
  if (nv > room / 6 || nf > room / 2 || 6 * nv + 2 * nf > room) {
    const std::string where =
        sized ? "the file" : std::string("the most read from a pipe (") + pelmora::pipe_input_limit_text + ")";
    return fail(mesh_reader_code::off_counts_too_big, "the counts (" + std::to_string(nv) + " vertices, " +
                                                          std::to_string(nf) + " faces) do not fit in " + where);
  }
  std::cout << "# verts: " << nv << std::endl;
  std::cout << "# faces: " << nf << std::endl;

  if (sized) return read_off_body(lines, nv, nf, V, F, FS, fail);
  announced<double> coords(3, nv, sized);
  for (std::size_t i = 0; i < nv; ++i) {
    if (!lines.next_content(b, e))
      return ended("the file ends after " + std::to_string(i) + " of " + std::to_string(nv) + " vertices");
    if (lines.pipe_data_over(24 * i)) return fail(mesh_reader_code::off_too_long, line_reader::max_pipe_data_text);
    double* xyz = coords.item(i);
    p = b;
    for (int r = 0; r < 3 && p; ++r) p = read_real(p, e, xyz[r]);
    if (!p) return fail(mesh_reader_code::off_bad_vertex, vertex_reason(b, e, i, "line"));
  }

  announced<unsigned long> starts(1, nf + 1, sized);
  *starts.item(0) = 0;
  id_sink ids;
  for (std::size_t f = 0; f < nf; ++f) {
    if (!lines.next_content(b, e))
      return ended("the file ends after " + std::to_string(f) + " of " + std::to_string(nf) + " faces");
    std::size_t k = 0;
    p = read_count(b, e, k);
    if (!p) return fail(mesh_reader_code::off_bad_face, "a face line needs its vertex count");
    // Each id takes at least 2 bytes of the line, so k is bounded before
    // it sizes anything.
    if (k > static_cast<std::size_t>(e - b))
      return fail(mesh_reader_code::off_bad_face, "a face line needs " + std::to_string(k) + " vertex ids");
    if (lines.pipe_data_over(24 * nv + 8 * (f + ids.size() + k)))
      return fail(mesh_reader_code::off_too_long, line_reader::max_pipe_data_text);
    if (f == 0 && k > 0 && sized && nf <= (lines.bytes_left() / 2 + k) / k) ids.expect(k * nf);
    for (std::size_t j = 0; j < k; ++j) {
      std::size_t id = 0;
      p = read_count(p, e, id);
      if (!p) return fail(mesh_reader_code::off_bad_face, "a face line needs " + std::to_string(k) + " vertex ids");
      ids.push(id);
    }
    *starts.item(f + 1) = ids.size();
  }

  coords.move_to(V);
  ids.move_to(F);
  starts.move_to(FS);
  return 0;
}

int mesh_reader::read_obj(const std::string& name, dmat& V, idmat& F, idmat& FS)
{
  std::cout << "# [ Start to read OBJ file ]" << std::endl;
  line_reader lines(name);
  if (!lines.is_open()) {
    std::cerr << "# [ Error: read obj ] Can't open file: " << name << std::endl;
    return mesh_reader_code::obj_cannot_open;
  }
  auto fail = [&](int code, const std::string& reason) {
    std::cerr << "# [ Error: read obj ] " << reason << ", line " << lines.line() << " of file: " << name << std::endl;
    return code;
  };

  std::vector<double> coords;
  std::vector<unsigned long> starts;
  id_sink ids;
  const char* b = nullptr;
  const char* e = nullptr;
  if (lines.size_known()) {
    if (const int code = read_obj_records(lines, coords, starts, ids, fail)) return code;
  }
  while (!lines.size_known() && lines.next_content(b, e)) {
    if (lines.pipe_data_over(8 * (coords.size() + starts.size() + ids.size())))
      return fail(mesh_reader_code::obj_too_long, line_reader::max_pipe_data_text);
    const char* t = nullptr;
    const obj_record kind = obj_kind(b, e, t);
    if (kind == obj_record::vertex) {
      double x[3];
      if (!obj_vertex(t, e, x))
        return fail(mesh_reader_code::obj_bad_vertex, vertex_reason(t, e, coords.size() / 3, "record"));
      coords.insert(coords.end(), x, x + 3);
    } else if (kind == obj_record::face) {
      starts.push_back(ids.size());
      if (const char* reason = obj_face(t, e, coords.size() / 3, [&ids](std::size_t id) { ids.push(id); }))
        return fail(mesh_reader_code::obj_bad_index, reason);
    }
  }
  if (!lines.limit().empty()) return fail(mesh_reader_code::obj_too_long, lines.limit());
  starts.push_back(ids.size());

  const std::size_t nv = coords.size() / 3, nf = starts.size() - 1;
  V.resize(3, static_cast<long>(nv));
  std::copy(coords.begin(), coords.end(), V.data());
  ids.move_to(F);
  FS.resize(static_cast<long>(starts.size()), 1);
  std::copy(starts.begin(), starts.end(), FS.data());
  std::cout << "-- Verts Num: " << nv << std::endl;
  std::cout << "-- Faces Num: " << nf << std::endl;
  if (nf >= 1) std::cout << "-- First face type: " << starts[1] - starts[0] << std::endl;
  std::cout << "# [ End: read obj.]" << std::endl;
  return 0;
}

int mesh_reader::read_stl(const std::string& name, dmat&, idmat&, idmat&)
{
  std::cerr << "# [ ERROR: read_stl] Not implemented." << std::endl;
  not_read_format(name);
  return mesh_reader_code::stl_not_read;
}

int mesh_reader::read_ply(const std::string& name, dmat&, idmat&, idmat&)
{
  std::cerr << "# [ ERROR: read_ply] Not implemented." << std::endl;
  not_read_format(name);
  return mesh_reader_code::ply_not_read;
}

int mesh_reader::read_vtk(const std::string& name, dmat&, idmat&, idmat&)
{
  std::cerr << "# [ ERROR: read_vtk] Not implemented." << std::endl;
  not_read_format(name);
  return mesh_reader_code::vtk_not_read;
}

}  // namespace tolv::io
