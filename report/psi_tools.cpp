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

int show_psi_with_abs(boost::property_tree::ptree& pt)
{
  const std::string in_mesh = pelmora::option_string(pt, "in_mesh");
  const std::string in_psi = pelmora::option_string(pt, "in_psi");
  const std::string out_vtk = pelmora::option_string(pt, "out_vtk");

  dmat V;
  idmat F, FS, T;
  if (tolv::io::mesh_reader::read(in_mesh, V, F, FS) != 0) return psi_tools_code::abs_read_mesh;
  if (!as_triangles(F, FS, T, in_mesh)) return 1;
  dmat P;
  if (tolv::io::read_matrix(in_psi, P) != 0) return psi_tools_code::abs_read_psi;
  if (!is_psi(P, in_psi)) return 1;
  if (V.size() / 3 != P.cols()) {
    std::cerr << "-- [ ERROR ] Psi is not compatible with mesh !" << std::endl;
    return 1;
  }

  const long nv = P.cols();
  dmat a(nv, 1), b(nv, 1);
  for (long i = 0; i < nv; ++i) {
    a(i) = std::abs(P(1, i)) + std::abs(P(2, i)) + std::abs(P(3, i));
    b(i) = a(i) == 0 ? -std::numeric_limits<double>::infinity() : std::log10(a(i));
  }
  if (tolv::io::draw_vert_value_to_vtk(out_vtk, a, V, T) != 0) return psi_tools_code::abs_write_vtk;
  if (tolv::io::draw_vert_value_to_vtk(out_vtk + "_log.vtk", b, V, T) != 0) return psi_tools_code::abs_write_log_vtk;
  std::cout << "-- write vtk to file: " << out_vtk << std::endl;
  return 0;
}

int psi2cc(boost::property_tree::ptree& pt)
{
  const std::string in_psi = pelmora::option_string(pt, "in_psi");
  const std::string out_cc = pelmora::option_string(pt, "out_cc");

  dmat P;
  if (tolv::io::read_matrix(in_psi, P) != 0) return psi_tools_code::cc_read_psi;
  if (!is_psi(P, in_psi)) return 1;
  dmat cc(1, P.cols());
  for (long i = 0; i < P.cols(); ++i) cc(i) = P(0, i);
  if (tolv::io::write_matrix(out_cc, cc) != 0) return psi_tools_code::cc_write;
  return 0;
}

int param_to_morse(const boost::property_tree::ptree& pt)
{
  const std::string in_mesh = pelmora::option_string(pt, "in_mesh");
  const std::string in_param = pelmora::option_string(pt, "in_param");
  const std::string out_morse = pelmora::option_string(pt, "out_morse");

  const auto mesh = tolv::mesh::create_mesh<tolv::tri_mesh>(in_mesh);
  if (!mesh) {
    std::cerr << "# [ ERROR ] create mesh ERROR!" << std::endl;
    return 1;
  }
  dmat cut_uv;
  idmat cut_faces;
  if (read_pm_with_binary(in_param + ".pm", cut_uv, cut_faces) != 0) return psi_tools_code::morse_read_pm;
  const idmat& faces = *mesh->faces;
  const dmat& verts = *mesh->verts;
  if (cut_faces.size() != faces.size()) {
    std::cerr << "-- [ ERROR ] the pm file does not fit the mesh: " << cut_faces.size() / 3 << " faces for "
              << faces.size() / 3 << "." << std::endl;
    return 1;
  }

  const long nv = verts.cols();
  dmat sum(1, nv);
  std::vector<size_t> count(static_cast<size_t>(nv), 0);
  for (long i = 0; i < nv; ++i) sum(i) = 0;
  for (long k = 0; k < faces.size(); ++k) {
    const size_t c = cut_faces(k), v = faces(k);
    sum(v) += std::cos(tolv::pi * cut_uv(0, c)) * std::cos(tolv::pi * cut_uv(1, c));
    ++count[v];
  }
  for (long i = 0; i < nv; ++i)
    if (count[i] != 0) sum(i) /= double(count[i]);

  if (tolv::io::write_matrix(out_morse + ".txt", sum) != 0) return psi_tools_code::morse_write_txt;
  idmat T(3, faces.size() / 3);
  for (long i = 0; i < faces.size(); ++i) T(i) = faces(i);
  if (tolv::io::draw_vert_value_to_vtk(out_morse, sum, verts, T) != 0) return psi_tools_code::morse_write_vtk;
  std::cout << "-- Draw morse function into vtk file: " << out_morse << std::endl;
  return 0;
}

}  // namespace morse
}  // namespace tolv
