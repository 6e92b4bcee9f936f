/*
 * Builds a fixed seven-vertex, six-triangle planar mesh with hand-set per-corner (u, v) and
 * constant frames, and refines it with refine_singular_region. It then samples cos(pi u) cos(pi v)
 * at each refined vertex and writes the mesh, the values and the texture coordinates. The settings
 * carry only the output prefix.
 */
#include "report/make_invalid_case.hpp"

#include <cmath>
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/write_vtk.hpp"
#include "platform/pelmora/options.hpp"
#include "refine/subdivide_region.hpp"
#include "mesh/vec3.hpp"

namespace tolv {
namespace morse {

namespace {

// The options of the program make_invalid_case.
struct invalid_case_settings {
  std::string out_vtk;
};

invalid_case_settings read_invalid_case_settings(const boost::property_tree::ptree& pt)
{
  invalid_case_settings s;
  s.out_vtk = pelmora::option_string(pt, "out_vtk");
  return s;
}

// The program make_invalid_case on its settings.
int invalid_case_files(const invalid_case_settings& s)
{
  const std::vector<double> verts = {0, 0, 0, 1, 0, 0, 2, 0, 0, 1, 0.5, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0};
  const double uv[7][2] = {{0, 0}, {1, -0.2}, {2, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}};
  const std::vector<size_t> faces = {0, 1, 3, 1, 2, 3, 0, 3, 4, 2, 6, 3, 3, 5, 4, 3, 6, 5};
  const size_t nf = faces.size() / 3;
  std::vector<double> corner_uv;
  // corner_uv holds two numbers per face corner in face order, so corner k of faces reads entries
  // 2k and 2k+1.
  for (size_t v : faces) corner_uv.insert(corner_uv.end(), {uv[v][0], uv[v][1]});
  dmat frames(6, static_cast<long>(nf));
  for (long f = 0; f < frames.cols(); ++f)
    for (long r = 0; r < 6; ++r) frames(r, f) = (r == 0 || r == 4) ? 1.0 : 0.0;
  const std::vector<char> face_flags(nf, 1);
  const idmat no_pairs;
  edge_type_map edge_types;
  vert_set feature_verts;
  const vert_set corners;

  std::vector<double> rv;
  std::vector<size_t> rf, pairs, parents, border, outside;
  if (refine_singular_region(verts, faces, no_pairs, corner_uv, frames, face_flags, edge_types, feature_verts, corners,
                             rv, rf, pairs, parents, border, outside, 0.1) != 0)
    return invalid_case_code::refinement;

  // Per vertex: the mean of cos(pi u) cos(pi v) over its corners.
  const size_t n = rv.size() / 3, f = rf.size() / 3;
  dmat values(static_cast<long>(n), 1);
  std::vector<size_t> count(n, 0);
  for (size_t i = 0; i < n; ++i) values(i) = 0;
  // Corner k of rf reads corner_uv at 2k and 2k+1, so corner_uv must line up with the refined
  // faces after the call. Example: corners at (0, 0) and (1, 0) give 1 and -1, mean 0.
  for (size_t k = 0; k < rf.size(); ++k) {
    values(rf[k]) += std::cos(tolv::pi * corner_uv[2 * k]) * std::cos(tolv::pi * corner_uv[2 * k + 1]);
    ++count[rf[k]];
  }
  for (size_t i = 0; i < n; ++i)
    if (count[i] != 0) values(i) /= double(count[i]);
  for (size_t v : {337, 231}) {
    if (v < n)
      values(v) = -0.79;
    else
      std::cerr << "-- [ WARNING ] the refined mesh has no vertex " << v << " to mark." << std::endl;
  }

  dmat V(3, static_cast<long>(n));
  // Flat copies: each vertex's x, y, z must sit together in V's storage, as they do in rv.
  for (size_t i = 0; i < rv.size(); ++i) V(i) = rv[i];
  idmat F(3, static_cast<long>(f));
  for (size_t i = 0; i < rf.size(); ++i) F(i) = rf[i];
  if (tolv::io::draw_vert_value_to_vtk(s.out_vtk, values, V, F) != 0) return invalid_case_code::write_vtk;
  std::cout << "-- write data into file: " << s.out_vtk << std::endl;
  if (tolv::io::write_matrix(s.out_vtk + "_cc.txt", values) != 0) return invalid_case_code::write_values;
  if (tolv::io::mesh_writer::write(s.out_vtk + ".obj", V, F, 3) != 0) return invalid_case_code::write_mesh;
  dmat UV(2, static_cast<long>(3 * f));
  for (size_t i = 0; i < corner_uv.size(); ++i) UV(i) = corner_uv[i];
  idmat UVF(3, static_cast<long>(f));
  // Each corner gets its own uv index, so texture coordinates are not shared between faces.
  for (size_t i = 0; i < 3 * f; ++i) UVF(i) = i;
  if (tolv::io::mesh_writer::write_obj_with_texture(s.out_vtk + "_texture.obj", V, UV, F, UVF) != 0)
    return invalid_case_code::write_texture;
  return 0;
}

}  // namespace

int make_invalid_case(boost::property_tree::ptree& pt) { return invalid_case_files(read_invalid_case_settings(pt)); }

}  // namespace morse
}  // namespace tolv
