/*
 * Writes a mesh to OBJ or OFF text, given as flat coordinates V, face ids F and face-start offsets
 * FS. The k overload builds FS as multiples of k and forwards to the FS overload. That overload
 * checks the offsets and the coordinate count, then dispatches on the name's type to a format
 * writer. Both real writers build their text in a text_out buffer, so a failed write shows up only
 * when close is called. The STL, PLY and VTK writers only print an error and return their code.
 */
#include "mesh/mesh_writer_tolv.hpp"

#include "mesh/filename_parser.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>
#include "platform/pelmora/output_file.hpp"

namespace tolv::io {

namespace {

// Buffered text output to a file; the stream state after close tells
// whether everything reached the file.
class text_out {
 public:
  explicit text_out(const std::string& name) : file_(name, std::ios::binary | std::ios::trunc) {}
  bool is_open() const { return file_.is_open(); }

  // Shortest %g form with the given significant digits (to_chars with a
  // precision prints exactly what printf's "%.*g" prints).
  text_out& real(double x, int digits)
  {
    // 64 chars easily hold a general form at the 10 or 15 digits used here, with sign, point and
    // exponent.
    char tmp[64];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, x, std::chars_format::general, digits);
    buf_.append(tmp, r.ptr);
    return *this;
  }
  text_out& id(std::size_t v)
  {
    // 24 chars hold the 20 digits of the largest 64-bit size_t.
    char tmp[24];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
    buf_.append(tmp, r.ptr);
    return *this;
  }
  text_out& text(const char* s)
  {
    buf_ += s;
    return *this;
  }
  text_out& ch(char c)
  {
    buf_ += c;
    // Only ch checks the buffer size, but every line ends in ch, so the buffer grows at most one
    // line past 1 MiB before it is written.
    if (buf_.size() >= (1u << 20)) flush();
    return *this;
  }
  // Writes what is left and closes the file; false when anything failed.
  bool close()
  {
    flush();
    file_.close();
    // The fail check comes after close, so a failure in the last flush or in closing also yields
    // false.
    return !file_.fail();
  }

 private:
  void flush()
  {
    file_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }
  pelmora::output_file file_;
  std::string buf_;
};

}  // namespace

const std::vector<std::string>& mesh_writer::suffixes()
{
  // A function-local static is built once on first use, so the returned reference stays valid.
  static const std::vector<std::string> written = {"obj", "off"};
  return written;
}

int mesh_writer::write(const std::string& name, const dmat& V, const idmat& F, std::size_t k)
{
  if (k == 0) {
    std::cerr << "# [ ERROR: Write file ] The face type can not be zero." << std::endl;
    return mesh_writer_code::empty_face_size;
  }
  // Integer division drops a partial face: 10 ids with k = 3 give nf = 3 and FS 0,3,6,9. The last
  // offset 9 is not 10, so the FS overload rejects this with bad_face_starts.
  const std::size_t nf = static_cast<std::size_t>(F.size()) / k;
  idmat FS(static_cast<long>(nf + 1), 1);
  for (std::size_t i = 0; i <= nf; ++i) FS(i) = i * k;
  return write(name, V, F, FS);
}

int mesh_writer::write(const std::string& name, const dmat& V, const idmat& F, const idmat& FS)
{
  // The offsets must start at 0, rise and end at the id count; anything else
  // would address ids outside F.
  const std::size_t n = static_cast<std::size_t>(F.size()), nfs = static_cast<std::size_t>(FS.size());
  // Equal neighbours pass, so FS {0,3,3,7} over 7 ids is accepted here. The empty face it holds is
  // caught only by write_off.
  bool consistent = nfs >= 1 && FS(0) == 0 && FS(nfs - 1) == n;
  for (std::size_t i = 0; consistent && i + 1 < nfs; ++i) consistent = FS(i) <= FS(i + 1);
  if (!consistent) {
    std::cerr << "# [ ERROR: Write file ] the mesh data isn't compatible with the face type." << std::endl;
    return mesh_writer_code::bad_face_starts;
  }
  // These checks run before the type is known, so a bad mesh under an unknown name reports its
  // mesh code, not unknown_type.
  if (V.size() % 3 != 0) {
    std::cerr << "# [ ERROR: Write file ] Verts number is not right." << std::endl;
    return mesh_writer_code::partial_vertex;
  }
  const file_type type = filename_parser::type(name);
  std::cout << "# [ Write file ] type: " << filename_parser::type_name(type) << std::endl;
  switch (type) {
    case TYPE_OBJ:
      return write_obj(name, V, F, FS);
    case TYPE_OFF:
      return write_off(name, V, F, FS);
    case TYPE_STL:
      return write_stl(name, V, F, FS);
    case TYPE_PLY:
      return write_ply(name, V, F, FS);
    case TYPE_VTK:
      return write_vtk(name, V, F, FS);
    default:
      // Unlike the other failures, this path prints no error line.
      return mesh_writer_code::unknown_type;
  }
}

int mesh_writer::write_obj(const std::string& name, const dmat& V, const idmat& F, const idmat& FS)
{
  std::cout << "# [ Start to write OBJ file ]" << std::endl;
  text_out out(name);
  if (!out.is_open()) {
    std::cerr << "# [ Error: write obj ] Can't open file: " << name << std::endl;
    return mesh_writer_code::obj_file;
  }
  const std::size_t nv = static_cast<std::size_t>(V.size()) / 3, nf = static_cast<std::size_t>(FS.size()) - 1;
  for (std::size_t i = 0; i < nv; ++i)
    out.text("v ").real(V(3 * i), 15).ch(' ').real(V(3 * i + 1), 15).ch(' ').real(V(3 * i + 2), 15).ch('\n');
  for (std::size_t f = 0; f < nf; ++f) {
    out.ch('f');
    // OBJ indices count from 1, hence F(c) + 1. An empty face produces a bare "f" line.
    for (std::size_t c = FS(f); c < FS(f + 1); ++c) out.ch(' ').id(F(c) + 1);
    out.ch('\n');
  }
  if (!out.close()) {
    std::cerr << "# [ Error: write obj ] write failed: " << name << std::endl;
    return mesh_writer_code::obj_file;
  }
  std::cout << "# [ Write OBJ file END ]" << std::endl;
  return 0;
}

int mesh_writer::write_off(const std::string& name, const dmat& V, const idmat& F, const idmat& FS)
{
  std::cout << "# [ Write OFF ] write file into OFF format ..." << std::endl;
  text_out out(name);
  if (!out.is_open()) {
    std::cerr << "# [ Error: write off ] Can't open file: " << name << std::endl;
    return mesh_writer_code::off_file;
  }
  out.text("OFF").ch('\n');
  const std::size_t nv = static_cast<std::size_t>(V.size()) / 3, nf = static_cast<std::size_t>(FS.size()) - 1;

  // Distinct undirected edges over all face sides, the closing side included.
  std::vector<std::pair<std::size_t, std::size_t>> edges;
  edges.reserve(static_cast<std::size_t>(F.size()));
  for (std::size_t f = 0; f < nf; ++f) {
    const std::size_t s = FS(f), t = FS(f + 1);
    // The "OFF" line is still in the buffer, so closing here leaves a file holding only that
    // header.
    if (s == t) {
      std::cerr << "# [ ERROR ] faces with zero vertex." << std::endl;
      out.close();
      return mesh_writer_code::empty_off_face;
    }
    for (std::size_t c = s; c < t; ++c) {
      // The last corner pairs with the first, so triangle 4 7 9 gives (4,7), (7,9) and (4,9).
      // Ordering each pair by min and max makes 7-4 and 4-7 the same key.
      const std::size_t a = F(c), b = F(c + 1 == t ? s : c + 1);
      edges.emplace_back(std::min(a, b), std::max(a, b));
    }
  }
  std::sort(edges.begin(), edges.end());
  // unique keeps one copy of each run of equal pairs after the sort, so ne counts distinct edges
  // for the header. Emptying the vector then frees its memory before the vertex and face lines are
  // written.
  const std::size_t ne = static_cast<std::size_t>(std::unique(edges.begin(), edges.end()) - edges.begin());
  edges = {};

  out.id(nv).ch(' ').id(nf).ch(' ').id(ne).ch('\n');
  for (std::size_t i = 0; i < nv; ++i)
    out.real(V(3 * i), 10).ch(' ').real(V(3 * i + 1), 10).ch(' ').real(V(3 * i + 2), 10).ch('\n');
  for (std::size_t f = 0; f < nf; ++f) {
    // Each OFF face line starts with its corner count, followed by the 0-based ids.
    out.id(FS(f + 1) - FS(f));
    for (std::size_t c = FS(f); c < FS(f + 1); ++c) out.ch(' ').id(F(c));
    out.ch('\n');
  }
  if (!out.close()) {
    std::cerr << "# [ Error: write off ] write failed: " << name << std::endl;
    return mesh_writer_code::off_file;
  }
  std::cout << "# [ END ]" << std::endl;
  return 0;
}

int mesh_writer::write_stl(const std::string&, const dmat&, const idmat&, const idmat&)
{
  std::cerr << "# [ ERROR: write_stl] Not implemented." << std::endl;
  return mesh_writer_code::stl_not_written;
}

int mesh_writer::write_ply(const std::string&, const dmat&, const idmat&, const idmat&)
{
  std::cerr << "# [ ERROR: write_ply] Not implemented." << std::endl;
  return mesh_writer_code::ply_not_written;
}

int mesh_writer::write_vtk(const std::string&, const dmat&, const idmat&, const idmat&)
{
  std::cerr << "# [ ERROR: write_vtk] Not implemented." << std::endl;
  return mesh_writer_code::vtk_not_written;
}

}  // namespace tolv::io
