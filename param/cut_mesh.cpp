/*
 * Reads and writes the binary pm file of a cut mesh, reads per-vertex uv files, and maps mesh
 * corners to cut-mesh corners. A pm file holds two blocks, cut_uv then cut_faces, each a 16-byte
 * header of rows and columns as 64-bit integers followed by its elements as 8-byte values. The
 * reader checks both headers against the file length before allocating, then rejects out-of-range
 * ids and values that are not finite; both readers replace their outputs only on success.
 */
#include "param/cut_mesh.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>

#include "matrix/matrix_file.hpp"
#include "platform/pelmora/input_file.hpp"
#include "platform/pelmora/output_file.hpp"

namespace tolv {
namespace morse {

namespace {

constexpr size_t NONE = tolv::mesh::INVALID_ID;

int cannot_open(const std::string& file)
{
  std::cerr << "-- [ ERROR ] can not open file: " << file << std::endl;
  return cut_mesh_code::unreadable;
}

int bad_file(const std::string& file, const std::string& why)
{
  std::cerr << "-- [ ERROR ] bad pm file (" << why << "): " << file << std::endl;
  return cut_mesh_code::bad_file;
}

template <typename T>
void write_block(std::ofstream& ofs, const pelmora::matrix::matrix<T>& m)
{
  const std::uint64_t shape[2] = {static_cast<std::uint64_t>(m.rows()), static_cast<std::uint64_t>(m.cols())};
  ofs.write(reinterpret_cast<const char*>(shape), sizeof(shape));
  // Elements follow in the matrix's own storage order; an empty matrix writes its header alone.
  if (m.size() > 0) ofs.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(m.size() * 8));
}

// Element count of a rows x cols header; false when it overflows or a
// dimension is beyond 2^40 (an empty block may name any count of rows or
// columns, and a matrix cannot be made with more than a signed size).
bool header_count(const std::uint64_t shape[2], std::uint64_t& count)
{
  // These bounds keep 8 · count and 32 + 8 · count within 64 bits, so the reader's offset and
  // length arithmetic cannot wrap; a 2 x 1000 block gives count 2000.
  const std::uint64_t most = std::uint64_t(1) << 40;
  return shape[0] <= most && shape[1] <= most && !__builtin_mul_overflow(shape[0], shape[1], &count) &&
         count < (std::uint64_t(1) << 60);
}

}  // namespace

int write_pm_with_binary(const std::string& file, const dmat& cut_uv, const idmat& cut_faces)
{
  static_assert(sizeof(double) == 8 && sizeof(size_t) == 8, "pm files hold 8-byte elements");
  pelmora::output_file ofs(file, std::ios::binary | std::ios::trunc);
  if (!ofs) return cannot_open(file);
  write_block(ofs, cut_uv);
  write_block(ofs, cut_faces);
  ofs.close();
  // Checking after close also catches a failed final flush, reported as unwritable.
  if (!ofs) {
    std::cerr << "-- [ ERROR ] can not write file: " << file << std::endl;
    return cut_mesh_code::unwritable;
  }
  return 0;
}

int read_pm_with_binary(const std::string& file, dmat& cut_uv, idmat& cut_faces)
{
  // A device or a pipe has no length to check the headers against.
  if (!pelmora::regular_input(file, "read pm")) return cut_mesh_code::unreadable;
  std::ifstream ifs(file, std::ios::binary);
  if (!ifs) return cannot_open(file);
  ifs.seekg(0, std::ios::end);
  const std::streamoff length = ifs.tellg();
  ifs.seekg(0, std::ios::beg);
  if (length < 0 || !ifs) return bad_file(file, "not a regular file");

  // Both headers first, then the length check, before anything is allocated.
  std::uint64_t uv_shape[2] = {0, 0}, faces_shape[2] = {0, 0}, uv_count = 0, faces_count = 0;
  if (!ifs.read(reinterpret_cast<char*>(uv_shape), sizeof(uv_shape)) || !header_count(uv_shape, uv_count))
    return bad_file(file, "first header");
  // The second header follows the first header and the uv values: a 2 x 3 uv block puts it at 16 +
  // 48 = 64.
  std::uint64_t at = 16 + 8 * uv_count;
  // A length of at least 32 and at ≤ length − 16 keep the whole second header inside the file
  // before it is read.
  if (length < 32 || at > static_cast<std::uint64_t>(length) - 16)
    return bad_file(file, "shorter than its headers say");
  ifs.seekg(static_cast<std::streamoff>(at), std::ios::beg);
  if (!ifs.read(reinterpret_cast<char*>(faces_shape), sizeof(faces_shape)) || !header_count(faces_shape, faces_count))
    return bad_file(file, "second header");
  std::uint64_t expected = 0;
  // The file must be exactly two headers plus all elements: a 2 x 3 uv block and a 3 x 1 face
  // block need 32 + 8 · 9 = 104 bytes.
  if (__builtin_add_overflow(uv_count, faces_count, &expected) || expected >= (std::uint64_t(1) << 60) ||
      32 + 8 * expected != static_cast<std::uint64_t>(length))
    return bad_file(file, "its length does not match its headers");

  dmat uv(static_cast<pelmora::matrix::size_type>(uv_shape[0]), static_cast<pelmora::matrix::size_type>(uv_shape[1]));
  idmat faces(static_cast<pelmora::matrix::size_type>(faces_shape[0]),
              static_cast<pelmora::matrix::size_type>(faces_shape[1]));
  // Data is read only after allocation, seeking past the first header and then past the second.
  ifs.seekg(16, std::ios::beg);
  if (uv_count > 0) ifs.read(reinterpret_cast<char*>(uv.data()), static_cast<std::streamsize>(8 * uv_count));
  ifs.seekg(32 + 8 * static_cast<std::streamoff>(uv_count), std::ios::beg);
  if (faces_count > 0) ifs.read(reinterpret_cast<char*>(faces.data()), static_cast<std::streamsize>(8 * faces_count));
  if (!ifs) return bad_file(file, "cut short");
  // Each face id must be below the column count of cut_uv, i.e. name a cut vertex that exists.
  for (std::uint64_t i = 0; i < faces_count; ++i)
    if (faces.data()[i] >= uv_shape[1]) return bad_file(file, "a cut-vertex id is out of range");
  // A NaN or an infinity would reach the solvers and the integer-point search.
  std::uint64_t bad = 0, first = 0;
  for (std::uint64_t i = 0; i < uv_count; ++i)
    if (!std::isfinite(uv.data()[i]) && bad++ == 0) first = i;
  if (bad > 0) {
    // Dividing by the row count turns an element index into its column, the cut vertex; rows
    // cannot be 0 here, since uv_count would then be 0 and no value would be bad.
    const std::uint64_t rows = uv_shape[0];
    return bad_file(file, "cut vertex " + std::to_string(first / rows) + " has a value that is not finite; " +
                              std::to_string(bad) + (bad == 1 ? " value is" : " values are") + " not finite");
  }

  cut_uv = std::move(uv);
  cut_faces = std::move(faces);
  return 0;
}

int read_uv_file(const std::string& file, std::size_t verts_num, dmat& uv, bool text)
{
  dmat read;
  if ((text ? tolv::io::read_matrix(file, read) : tolv::io::read_matrix_with_binary(file, read)) != 0)
    return cut_mesh_code::unreadable;
  if (read.rows() != 2 || static_cast<std::size_t>(read.cols()) != verts_num) {
    std::cerr << "-- [ ERROR ] uv file " << file << " holds a " << read.rows() << " x " << read.cols()
              << " matrix, not 2 x " << verts_num << "." << std::endl;
    return cut_mesh_code::bad_file;
  }
  std::size_t bad = 0, first = 0;
  for (long i = 0; i < read.size(); ++i)
    if (!std::isfinite(read(i)) && bad++ == 0) first = static_cast<std::size_t>(i) / 2;
  if (bad > 0) {
    std::cerr << "-- [ ERROR ] uv file " << file << ": vertex " << first << " has a value that is not finite; " << bad
              << (bad == 1 ? " value is" : " values are") << " not finite." << std::endl;
    return cut_mesh_code::bad_file;
  }
  uv = std::move(read);
  return 0;
}

size_t mesh_to_cutmesh_vid(const idmat& faces, const idmat& cut_faces, size_t f, size_t v)
{
  // Finds mesh vertex v among face f's three corners and returns the cut vertex at that corner;
  // when v is not a corner, NONE after a line.
  for (size_t j = 0; j < 3; ++j)
    if (faces.data()[3 * f + j] == v) return cut_faces.data()[3 * f + j];
  std::cerr << "-- [ ERROR ] can not find valid vert." << std::endl;
  return NONE;
}

int get_edge_verts_relative_id(const tri_mesh& mesh, size_t f, size_t g, size_t h,
                               std::vector<std::pair<size_t, size_t>>& pairs)
{
  const size_t* faces = mesh.faces->data();
  auto corner = [&](size_t face, size_t v) -> size_t {
    for (size_t j = 0; j < 3; ++j)
      if (faces[3 * face + j] == v) return j;
    return 0;
  };
  // pairs[0] is the (corner in f, corner in g) pair of h's target, pairs[1] that of its source;
  // pairs is appended to, not cleared, and 0 is always returned.
  const size_t t = mesh.halfedge_target[h], s = mesh.halfedge_target[h ^ 1];
  pairs.emplace_back(corner(f, t), corner(g, t));
  pairs.emplace_back(corner(f, s), corner(g, s));
  return 0;
}

}  // namespace morse
}  // namespace tolv
