#include "fuzz/fuzz_targets.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <streambuf>

#include "frame/read_frame.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/read_feature.hpp"
#include "mesh/read_feature_lines.hpp"
#include "mesh/read_stl_file.hpp"
#include "mesh/surface_mesh_arbi.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "param/cut_mesh.hpp"
#include "psi/build_psi_simple.hpp"

namespace tolv::fuzz {
namespace {

// A reader's success that breaks its own contract: reported like a crash.
#define FUZZ_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

bool all_finite(const dmat& m)
{
  for (long i = 0; i < m.size(); ++i)
    if (!std::isfinite(m(i))) return false;
  return true;
}

// The mesh data triple: V 3 x nv, FS starting at 0, never decreasing, ending
// at the number of ids in F.
void check_triple(const dmat& V, const idmat& F, const idmat& FS)
{
  FUZZ_CHECK(V.rows() == 3 || V.size() == 0);
  FUZZ_CHECK(FS.size() >= 1);
  FUZZ_CHECK(FS(0) == 0);
  for (long f = 1; f < FS.size(); ++f) FUZZ_CHECK(FS(f - 1) <= FS(f));
  FUZZ_CHECK(FS(FS.size() - 1) == static_cast<unsigned long>(F.size()));
}

// Builds the triangle half-edge mesh and the polygon mesh over the triple;
// both must either build or refuse, never touch memory they do not own.
void build_meshes(const dmat& V, const idmat& F, const idmat& FS)
{
  {
    auto v = std::make_shared<dmat>(V);
    auto f = std::make_shared<idmat>(F);
    auto fs = std::make_shared<idmat>(FS);
    tolv::mesh::detail::build_mesh<tolv::mesh::s_polygon_mesh<3, 'T'>>(v, f, fs);
  }
  {
    auto v = std::make_shared<dmat>(V);
    auto f = std::make_shared<idmat>(F);
    auto fs = std::make_shared<idmat>(FS);
    tolv::mesh::detail::build_mesh<tolv::mesh::arbi_surf_mesh>(v, f, fs);
  }
}

void run_matrix_text(const std::string& path)
{
  dmat m;
  if (tolv::io::read_matrix(path, m) == 0) FUZZ_CHECK(m.size() == m.rows() * m.cols());
}

void run_matrix_binary(const std::string& path)
{
  dmat m;
  if (tolv::io::read_matrix_with_binary(path, m) == 0) FUZZ_CHECK(m.size() == m.rows() * m.cols());
}

// OFF and OBJ through the suffix dispatch, as create_mesh reads them.
void run_mesh(const std::string& path)
{
  dmat V;
  idmat F, FS;
  if (tolv::io::mesh_reader::read(path, V, F, FS) != 0) return;
  check_triple(V, F, FS);
  build_meshes(V, F, FS);
}

void run_obj_texture(const std::string& path)
{
  dmat V, UV;
  idmat F, FS, UVF;
  if (tolv::io::mesh_reader::read_obj_with_texture(path, V, F, FS, UV, UVF) != 0) return;
  check_triple(V, F, FS);
  FUZZ_CHECK(UV.rows() == 2 || UV.size() == 0);
  FUZZ_CHECK(UVF.size() == F.size());
  const unsigned long nv = static_cast<unsigned long>(V.size() / 3), nt = static_cast<unsigned long>(UV.size() / 2);
  for (long i = 0; i < F.size(); ++i) FUZZ_CHECK(F(i) < nv);
  for (long i = 0; i < UVF.size(); ++i) FUZZ_CHECK(UVF(i) < nt || UVF(i) == tolv::mesh::INVALID_ID);
  build_meshes(V, F, FS);
}

// An indexed triangle mesh: ids in range and numbered by first appearance,
// finite coordinates; then the half-edge mesh over it.
void check_and_build_stl(const dmat& V, const idmat& F)
{
  FUZZ_CHECK(V.rows() == 3 || V.size() == 0);
  FUZZ_CHECK(F.rows() == 3 || F.size() == 0);
  FUZZ_CHECK(all_finite(V));
  unsigned long next = 0;
  for (long i = 0; i < F.size(); ++i) {
    FUZZ_CHECK(F(i) <= next);
    if (F(i) == next) ++next;
  }
  FUZZ_CHECK(next == static_cast<unsigned long>(V.size() / 3));
  idmat FS(F.size() / 3 + 1, 1);
  for (long f = 0; f < FS.size(); ++f) FS(f) = 3 * static_cast<unsigned long>(f);
  build_meshes(V, F, FS);
}

// The format decision of read_stl_file (binary when the size matches the
// count, else ASCII when the header says "solid").
void run_stl(const std::string& path)
{
  dmat V;
  idmat F;
  if (tolv::io::read_stl_file(path, V, F) == 0) check_and_build_stl(V, F);
}

// Binary records with whatever count bytes 80-83 claim.
void run_stl_binary(const std::string& path)
{
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  unsigned char head[84];
  const bool whole = fp && std::fread(head, 1, 84, fp) == 84;
  if (fp) std::fclose(fp);
  if (!whole) return;
  const std::uint32_t count = std::uint32_t(head[80]) | std::uint32_t(head[81]) << 8 | std::uint32_t(head[82]) << 16 |
                              std::uint32_t(head[83]) << 24;
  dmat V;
  idmat F;
  if (tolv::io::read_stl_file_binary(path, count, V, F) == 0) {
    FUZZ_CHECK(static_cast<std::uint64_t>(F.size()) == 3ull * count);
    check_and_build_stl(V, F);
  }
}

void run_stl_ascii(const std::string& path)
{
  dmat V;
  idmat F;
  if (tolv::io::read_stl_file_ascii(path, V, F) == 0) check_and_build_stl(V, F);
}

void run_feature_file(const std::string& path)
{
  std::vector<std::vector<size_t>> lines;
  tolv::surf_feature::load_feature_file(path, lines);
}

// Feature edges, then linked into chains as the stages do.
void run_feature_edges(const std::string& path)
{
  pelmora::matrix::matrix<size_t> edges;
  if (tolv::surf_feature::read_feature_lines(path, edges) != 0) return;
  FUZZ_CHECK(edges.rows() == 2 || edges.size() == 0);
  std::vector<std::vector<size_t>> chains;
  pelmora::matrix::matrix<size_t> edge_chain;
  tolv::surf_feature::get_feature_chains(edges, chains, edge_chain);
  size_t taken = 0;
  for (const auto& chain : chains) {
    FUZZ_CHECK(chain.size() >= 2);
    taken += chain.size() - 1;
  }
  FUZZ_CHECK(taken <= static_cast<size_t>(edges.size() / 2));
}

void run_feature_polylines(const std::string& path)
{
  std::vector<std::vector<size_t>> chains;
  tolv::surf_feature::read_feature_lines(path, chains);
}

void run_feature_segments(const std::string& path)
{
  std::vector<std::vector<size_t>> segments;
  if (tolv::io::read_feature_lines(path, segments) != 0) return;
  for (const auto& s : segments) FUZZ_CHECK(s.size() % 2 == 0);
}

void run_face_frame(const std::string& path)
{
  dmat frame;
  size_t n_sym = 0;
  if (tolv::surf_frame::read_vector_field_frame(path, frame, n_sym) == 0) FUZZ_CHECK(frame.rows() == 6);
}

void run_face_sym_frame(const std::string& path)
{
  dmat dirs;
  size_t n_sym = 0;
  if (!tolv::surf_frame::read_face_sym_frame(path, dirs, n_sym)) FUZZ_CHECK(dirs.rows() == 3);
}

void run_vert_frame(const std::string& path)
{
  dmat frames;
  if (!tolv::surf_frame::read_vert_frame(path, frames)) FUZZ_CHECK(frames.rows() == 6);
}

void run_node_cons(const std::string& path)
{
  tolv::morse::node_constraints cons;
  if (tolv::morse::read_node_cons(path, cons) != 0) return;
  for (const auto& c : cons) FUZZ_CHECK(std::isfinite(c.second));
}

// A pm file: shapes as the file says, every id a cut vertex, every (u, v)
// finite.
void run_pm(const std::string& path)
{
  dmat uv;
  idmat faces;
  if (tolv::morse::read_pm_with_binary(path, uv, faces) != 0) return;
  FUZZ_CHECK(uv.size() == uv.rows() * uv.cols() && faces.size() == faces.rows() * faces.cols());
  FUZZ_CHECK(all_finite(uv));
  for (long i = 0; i < faces.size(); ++i) FUZZ_CHECK(faces(i) < static_cast<unsigned long>(uv.cols()));
}

// A per-vertex (u, v) file for a mesh of as many vertices as its header's
// column count says (when it has one), so that the shape check passes as
// often as it fails: 2 x nv finite values.
void run_uv(const std::string& path)
{
  std::uint64_t nv = 0;
  if (std::FILE* fp = std::fopen(path.c_str(), "rb")) {
    unsigned char head[16];
    if (std::fread(head, 1, 16, fp) == 16)
      for (int i = 15; i >= 8; --i) nv = nv << 8 | head[i];
    std::fclose(fp);
  }
  dmat uv;
  if (tolv::morse::read_uv_file(path, static_cast<std::size_t>(nv), uv) != 0) return;
  FUZZ_CHECK(uv.rows() == 2 && static_cast<std::uint64_t>(uv.cols()) == nv);
  FUZZ_CHECK(all_finite(uv));
}

// A stream buffer that takes everything and keeps nothing.
class null_buffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

const std::vector<target>& targets()
{
  static const std::vector<target> all = {
      {"matrix_text", ".txt", run_matrix_text},
      {"matrix_binary", ".bin", run_matrix_binary},
      {"off", ".off", run_mesh},
      {"obj", ".obj", run_mesh},
      {"obj_texture", ".obj", run_obj_texture},
      {"stl", ".stl", run_stl},
      {"stl_binary", ".stl", run_stl_binary},
      {"stl_ascii", ".stl", run_stl_ascii},
      {"feature_file", ".fl", run_feature_file},
      {"feature_edges", ".fl", run_feature_edges},
      {"feature_polylines", ".fl", run_feature_polylines},
      {"feature_segments", ".fl", run_feature_segments},
      {"face_frame", ".ff", run_face_frame},
      {"face_sym_frame", ".sff", run_face_sym_frame},
      {"vert_frame", ".vf", run_vert_frame},
      {"node_cons", ".cons", run_node_cons},
      {"pm", ".pm", run_pm},
      {"uv", ".uv", run_uv},
  };
  return all;
}

const target* find_target(const std::string& name)
{
  for (const target& t : targets())
    if (name == t.name) return &t;
  return nullptr;
}

void run_on_bytes(const target& t, const std::uint8_t* data, std::size_t size)
{
  // One scratch file per process and target, in memory where possible.
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp) return std::string(tmp);
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  }();
  const std::string path = dir + "/tess-fuzz-" + std::to_string(static_cast<long>(getpid())) + "-" + t.name + t.suffix;
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) {
    std::fprintf(stderr, "fuzz: cannot write the scratch file %s\n", path.c_str());
    std::abort();
  }
  if (size > 0) std::fwrite(data, 1, size, fp);
  std::fclose(fp);
  t.run(path);
  std::remove(path.c_str());
}

void silence_reader_output()
{
  static null_buffer sink;
  std::cout.rdbuf(&sink);
  std::cerr.rdbuf(&sink);
  std::clog.rdbuf(&sink);
}

}  // namespace tolv::fuzz
