// OBJ files with texture coordinates: the writer for parameterisations shown
// as textures, and a reader that keeps texture coordinates and per-corner
// texture ids beside the mesh data.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/mesh_reader_tolv.hpp"
#include "platform/pelmora/input_file.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "platform/pelmora/output_file.hpp"

namespace tolv::io {

namespace {

bool texture_sizes_fit(const dmat& V, const dmat& UV, const idmat& F, const idmat& UVF)
{
  const char* problem = nullptr;
  if (UVF.size() / 3 != F.size() / 3)
    problem = "the texture isn't compatible with faces.";
  else if (V.size() % 3 != 0)
    problem = "the vertex coordinates are not whole points (x, y, z).";
  else if (UV.size() % 2 != 0)
    problem = "the texture coordinates are not whole points (u, v).";
  else if (F.size() % 3 != 0)  // with the first test, this also keeps UVF as long as F
    problem = "the faces are not whole triangles.";
  if (!problem) return true;
  std::cerr << "# [ ERROR: Write Param to Texture ] " << problem << std::endl;
  return false;
}

}  // namespace

int mesh_writer::write_obj_with_texture(const std::string& name, const dmat& V, const dmat& UV, const idmat& F,
                                        const idmat& UVF)
{
  if (!texture_sizes_fit(V, UV, F, UVF)) return mesh_writer_code::texture_sizes;
  pelmora::output_file out(name);
  if (!out) {
    std::cerr << "# [ ERROR: Write Param to Texture ] can not open file: " << name << std::endl;
    return mesh_writer_code::texture_file;
  }
  out.precision(10);
  out << "# obj file about param as texture coordinates\nmtllib chess.mtl\nusemtl chessboard\n";
  for (long i = 0; i + 2 < V.size(); i += 3) out << "v " << V(i) << " " << V(i + 1) << " " << V(i + 2) << "\n";
  for (long i = 0; i + 1 < UV.size(); i += 2) out << "vt " << UV(i) << " " << UV(i + 1) << "\n";
  for (long i = 0; i + 2 < F.size(); i += 3) {
    out << "f";
    for (long c = i; c < i + 3; ++c) out << " " << F(c) + 1 << "/" << UVF(c) + 1;
    out << "\n";
  }
  out.close();
  if (!out) {
    std::cerr << "# [ ERROR: Write Param to Texture ] can not write file: " << name << std::endl;
    return mesh_writer_code::texture_file;
  }
  return 0;
}

namespace {

enum class corner_layout { vertex, vertex_texture, vertex_texture_normal, vertex_normal };

// The layout of a face line, decided by its first corner token.
corner_layout face_layout(const std::string& line)
{
  size_t p = 1;
  while (p < line.size() && line[p] == ' ') ++p;
  while (p < line.size() && line[p] != ' ' && line[p] != '/') ++p;
  if (p == line.size() || line[p] == ' ') return corner_layout::vertex;
  ++p;  // past the first '/'
  if (p == line.size()) return corner_layout::vertex_texture;
  if (line[p] == '/') return corner_layout::vertex_normal;
  if (line[p] == ' ') return corner_layout::vertex;
  while (p < line.size() && line[p] != ' ' && line[p] != '/') ++p;
  return p < line.size() && line[p] == '/' ? corner_layout::vertex_texture_normal : corner_layout::vertex_texture;
}

// 1-based index to 0-based; a negative index counts back from the entries
// read so far, and one that reaches back past the first entry is refused
// (false). The missing index 0 gives INVALID_ID.
bool zero_based(int index, size_t read_so_far, size_t& id)
{
  if (index >= 0) {
    id = static_cast<size_t>(int64_t{index} - 1);
    return true;
  }
  const int64_t back = static_cast<int64_t>(read_so_far) + index;
  id = static_cast<size_t>(back);
  return back >= 0;
}

}  // namespace

int mesh_reader::read_obj_with_texture(const std::string& name, dmat& V, idmat& F, idmat& FS, dmat& UV, idmat& UVF)
{
  if (!pelmora::regular_input(name, "read obj with texture")) return mesh_reader_code::texture_obj;
  std::ifstream in(name);
  if (!in) {
    std::cout << "# [ ERROR ] Can't open file: " << name << std::endl;
    return mesh_reader_code::texture_obj;
  }
  std::vector<double> verts, uvs;
  std::vector<size_t> corners, corner_uvs, face_start;
  std::string line, more;
  size_t line_no = 0;
  auto bad_index = [&](const char* what) {
    std::cout << "# [ ERROR ] " << what << ", line " << line_no << " of file: " << name << std::endl;
    return mesh_reader_code::texture_obj;
  };
  while (std::getline(in, line)) {
    ++line_no;
    // A backslash as next-to-last character continues the line.
    while (line.size() > 1 && line[line.size() - 2] == '\\') {
      line[line.size() - 2] = ' ';
      line[line.size() - 1] = ' ';
      if (!std::getline(in, more)) break;
      ++line_no;
      line += more;
    }
    const std::string tag = line.substr(0, 2);
    if (tag == "v ") {
      double x = 0, y = 0, z = 0;
      std::istringstream(line.substr(2)) >> x >> y >> z;
      verts.insert(verts.end(), {x, y, z});
    } else if (tag == "f ") {
      const corner_layout layout = face_layout(line);
      std::istringstream words(line.substr(2));
      face_start.push_back(corners.size());
      const size_t verts_num = verts.size() / 3, uvs_num = uvs.size() / 2;
      char sep;
      for (;;) {
        int vi = 0, ti = 0, ni = 0;
        if (!(words >> vi) || vi == 0) break;
        switch (layout) {
          case corner_layout::vertex:
            break;
          case corner_layout::vertex_texture:
            words >> sep >> ti;
            break;
          case corner_layout::vertex_texture_normal:
            words >> sep >> ti >> sep >> ni;
            break;
          case corner_layout::vertex_normal:
            words >> sep >> sep >> ni;
            break;
        }
        size_t v = 0, t = 0;
        if (!zero_based(vi, verts_num, v)) return bad_index("a face refers back past the first vertex");
        if (!zero_based(ti, uvs_num, t)) return bad_index("a face refers back past the first texture point");
        corners.push_back(v);
        corner_uvs.push_back(t);
        if (words.eof()) break;
      }
    } else if (tag == "vt") {
      double u = 0, v = 0;
      if (line.size() > 3) std::istringstream(line.substr(3)) >> u >> v;
      uvs.insert(uvs.end(), {u, v});
    }
    // Everything else (normals, whose indices are not kept, comments, groups,
    // objects, materials, smoothing and line records) is ignored.
  }
  face_start.push_back(corners.size());
  // Positive indices may name entries defined further down; every one must
  // exist by the end of the file.
  const size_t verts_num = verts.size() / 3, uvs_num = uvs.size() / 2;
  for (size_t i = 0; i < corners.size(); ++i) {
    const bool vertex_ok = corners[i] < verts_num;
    if (vertex_ok && (corner_uvs[i] < uvs_num || corner_uvs[i] == static_cast<size_t>(-1))) continue;
    std::cout << "# [ ERROR ] a face names " << (vertex_ok ? "texture point " : "vertex ")
              << (vertex_ok ? corner_uvs[i] : corners[i]) + 1 << " of " << (vertex_ok ? uvs_num : verts_num)
              << " in file: " << name << std::endl;
    return mesh_reader_code::texture_obj;
  }

  auto fill = [](auto& m, long rows, long cols, const auto& values) {
    m.resize(rows, cols);
    for (size_t i = 0; i < values.size(); ++i) m(static_cast<long>(i)) = values[i];
  };
  fill(V, 3, static_cast<long>(verts.size() / 3), verts);
  fill(F, static_cast<long>(corners.size()), 1, corners);
  fill(FS, static_cast<long>(face_start.size()), 1, face_start);
  fill(UV, 2, static_cast<long>(uvs.size() / 2), uvs);
  fill(UVF, static_cast<long>(corner_uvs.size()), 1, corner_uvs);
  return 0;
}

}  // namespace tolv::io
