/*
 * Three small command programs on per-vertex fields. show_psi_with_abs draws the size of a psi's
 * last three components, psi2cc keeps its first row as a Morse function file, and param_to_morse
 * turns a pm parameterisation into the per-vertex scalar cos(pi u) cos(pi v). Each one reads its
 * options into a settings struct, then a files function reads, checks sizes, computes and writes.
 * Each returns its own psi_tools_code at the first failing step. is_psi and as_triangles are the
 * checks they share.
 */
#include "report/psi_tools.hpp"

#include <cmath>
#include <cstddef>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/write_vtk.hpp"
#include "param/cut_mesh.hpp"
#include "platform/pelmora/options.hpp"
#include "mesh/vec3.hpp"

namespace tolv {
namespace morse {

namespace {

// A psi matrix has the four components in its rows.
bool is_psi(const dmat& P, const std::string& file)
{
  if (P.rows() == 4) return true;
  std::cerr << "-- [ ERROR ] psi must have 4 rows, " << file << " has " << P.rows() << "." << std::endl;
  return false;
}

// The face list viewed as 3 x nf triangles; false (with a message) when the
// mesh has a face that is not a triangle.
bool as_triangles(const idmat& F, const idmat& FS, idmat& T, const std::string& file)
{
  // Both the flat length and each face's offset span must be a multiple of three and exactly
  // three; the loop stops at the first face that is not a triangle.
  bool ok = F.size() % 3 == 0;
  for (long f = 0; ok && f + 1 < FS.size(); ++f) ok = FS(f + 1) - FS(f) == 3;
  if (!ok) {
    std::cerr << "-- [ ERROR ] the mesh is not a triangle mesh: " << file << std::endl;
    return false;
  }
  T.resize(3, F.size() / 3);
  for (long i = 0; i < F.size(); ++i) T(i) = F(i);
  return true;
}

}  // namespace

namespace {

// The options of the program show_psi_with_abs.
struct psi_abs_settings {
  std::string in_mesh;
  std::string in_psi;
  std::string out_vtk;
};

psi_abs_settings read_psi_abs_settings(const boost::property_tree::ptree& pt)
{
  psi_abs_settings s;
  s.in_mesh = pelmora::option_string(pt, "in_mesh");
  s.in_psi = pelmora::option_string(pt, "in_psi");
  s.out_vtk = pelmora::option_string(pt, "out_vtk");
  return s;
}

// The program show_psi_with_abs on its settings.
int psi_abs_files(const psi_abs_settings& s)
{
  dmat V;
  idmat F, FS, T;
  if (tolv::io::mesh_reader::read(s.in_mesh, V, F, FS) != 0) return psi_tools_code::abs_read_mesh;
  if (!as_triangles(F, FS, T, s.in_mesh)) return psi_tools_code::abs_not_triangles;
  dmat P;
  if (tolv::io::read_matrix(s.in_psi, P) != 0) return psi_tools_code::abs_read_psi;
  if (!is_psi(P, s.in_psi)) return psi_tools_code::abs_not_psi;
  // V stores three coordinates per vertex, so V.size() / 3 is the vertex count the psi's columns
  // must match.
  if (V.size() / 3 != P.cols()) {
    std::cerr << "-- [ ERROR ] Psi is not compatible with mesh !" << std::endl;
    return psi_tools_code::abs_psi_misfit;
  }

  const long nv = P.cols();
  dmat a(nv, 1), b(nv, 1);
  for (long i = 0; i < nv; ++i) {
    // Row 0 is left out. Example: the column (5, 0.1, -0.2, 0.7) gives a = 1.0 and b = log10(1.0)
    // = 0.
    a(i) = std::abs(P(1, i)) + std::abs(P(2, i)) + std::abs(P(3, i));
    // A zero sum is set to minus infinity directly instead of being passed to log10.
    b(i) = a(i) == 0 ? -std::numeric_limits<double>::infinity() : std::log10(a(i));
  }
  if (tolv::io::draw_vert_value_to_vtk(s.out_vtk, a, V, T) != 0) return psi_tools_code::abs_write_vtk;
  // The second name is appended to out_vtk as given, so "psi.vtk" yields "psi.vtk_log.vtk".
  if (tolv::io::draw_vert_value_to_vtk(s.out_vtk + "_log.vtk", b, V, T) != 0) return psi_tools_code::abs_write_log_vtk;
  std::cout << "-- write vtk to file: " << s.out_vtk << std::endl;
  return 0;
}

}  // namespace

int show_psi_with_abs(boost::property_tree::ptree& pt) { return psi_abs_files(read_psi_abs_settings(pt)); }

namespace {

// The options of the program psi2cc.
struct psi2cc_settings {
  std::string in_psi;
  std::string out_cc;
};

psi2cc_settings read_psi2cc_settings(const boost::property_tree::ptree& pt)
{
  psi2cc_settings s;
  s.in_psi = pelmora::option_string(pt, "in_psi");
  s.out_cc = pelmora::option_string(pt, "out_cc");
  return s;
}

// The program psi2cc on its settings.
int psi2cc_files(const psi2cc_settings& s)
{
  dmat P;
  if (tolv::io::read_matrix(s.in_psi, P) != 0) return psi_tools_code::cc_read_psi;
  if (!is_psi(P, s.in_psi)) return psi_tools_code::cc_not_psi;
  // One row with one value per vertex: row 0 of the psi, the same row morse_smale_quads takes from
  // in_psi.
  dmat cc(1, P.cols());
  for (long i = 0; i < P.cols(); ++i) cc(i) = P(0, i);
  if (tolv::io::write_matrix(s.out_cc, cc) != 0) return psi_tools_code::cc_write;
  return 0;
}

}  // namespace

int psi2cc(boost::property_tree::ptree& pt) { return psi2cc_files(read_psi2cc_settings(pt)); }

namespace {

// The options of the program param_to_morse.
struct param_to_morse_settings {
  std::string in_mesh;
  std::string in_param;
  std::string out_morse;
};

param_to_morse_settings read_param_to_morse_settings(const boost::property_tree::ptree& pt)
{
  param_to_morse_settings s;
  s.in_mesh = pelmora::option_string(pt, "in_mesh");
  s.in_param = pelmora::option_string(pt, "in_param");
  s.out_morse = pelmora::option_string(pt, "out_morse");
  return s;
}

// The program param_to_morse on its settings.
int param_to_morse_files(const param_to_morse_settings& s)
{
  const auto mesh = tolv::mesh::create_mesh<tolv::tri_mesh>(s.in_mesh);
  if (!mesh) {
    std::cerr << "# [ ERROR ] create mesh ERROR!" << std::endl;
    return psi_tools_code::morse_read_mesh;
  }
  dmat cut_uv;
  idmat cut_faces;
  // The ".pm" suffix is added here, so in_param names the file without it.
  if (read_pm_with_binary(s.in_param + ".pm", cut_uv, cut_faces) != 0) return psi_tools_code::morse_read_pm;
  const idmat& faces = *mesh->faces;
  const dmat& verts = *mesh->verts;
  // Corner k of the pm faces is paired with corner k of the mesh faces, which needs both lists to
  // have the same length.
  if (cut_faces.size() != faces.size()) {
    std::cerr << "-- [ ERROR ] the pm file does not fit the mesh: " << cut_faces.size() / 3 << " faces for "
              << faces.size() / 3 << "." << std::endl;
    return psi_tools_code::morse_pm_misfit;
  }

  const long nv = verts.cols();
  dmat sum(1, nv);
  std::vector<size_t> count(static_cast<size_t>(nv), 0);
  for (long i = 0; i < nv; ++i) sum(i) = 0;
  for (long k = 0; k < faces.size(); ++k) {
    const size_t c = cut_faces(k), v = faces(k);
    // Each face corner adds cos(pi u) cos(pi v) of its cut vertex to its mesh vertex. Example: (0,
    // 0) adds 1, (1, 0) adds -1 and (0.5, 0.3) adds 0. A vertex on a seam has corners with
    // different uv, and all of them are averaged.
    sum(v) += std::cos(tolv::pi * cut_uv(0, c)) * std::cos(tolv::pi * cut_uv(1, c));
    ++count[v];
  }
  // Vertices in no face keep 0; every other vertex gets the mean over its corners.
  for (long i = 0; i < nv; ++i)
    if (count[i] != 0) sum(i) /= double(count[i]);

  // out_morse + ".txt" holds the values, while the VTK file uses out_morse unchanged.
  if (tolv::io::write_matrix(s.out_morse + ".txt", sum) != 0) return psi_tools_code::morse_write_txt;
  idmat T(3, faces.size() / 3);
  for (long i = 0; i < faces.size(); ++i) T(i) = faces(i);
  if (tolv::io::draw_vert_value_to_vtk(s.out_morse, sum, verts, T) != 0) return psi_tools_code::morse_write_vtk;
  std::cout << "-- Draw morse function into vtk file: " << s.out_morse << std::endl;
  return 0;
}

}  // namespace

int param_to_morse(const boost::property_tree::ptree& pt)
{
  return param_to_morse_files(read_param_to_morse_settings(pt));
}

}  // namespace morse
}  // namespace tolv
