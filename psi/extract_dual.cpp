/*
 * Sorts the faces of a triangle mesh by the sign of the first psi row at their corners and grows
 * each same-signed region outwards from one seed face. The program part first reads a mesh and a
 * psi matrix of 4 rows by one column per vertex. It then runs extract_dual and writes the face
 * labels as a per-face scalar into a VTK file. get_face_type is the per-face test that
 * extract_dual calls both for seeds and for neighbours. Labels end as 0, 1 or 2; no face keeps the
 * unset value, because the outer loop visits every face.
 */
#include "psi/extract_dual.hpp"

#include <deque>
#include <iostream>
#include <string>

#include "mesh/mesh_factory.hpp"
#include "mesh/write_vtk.hpp"
#include "matrix/matrix_file.hpp"
#include "psi/psi_checks.hpp"
#include "platform/pelmora/options.hpp"

namespace tolv {
namespace morse {

size_t get_face_type(const tolv::tri_mesh& mesh, size_t f, const pelmora::matrix::matrix<double>& psi, double t)
{
  // Only the first three ids from face_start(f) are read, and each id is used directly as a psi
  // column.
  const size_t* ids = mesh.faces->data() + (*mesh.face_start)(f);
  const double a = psi(0, ids[0]), b = psi(0, ids[1]), c = psi(0, ids[2]);
  // With t = 0.01, corners 0.5, 0.3 and 0.02 give 1. Corners 0.5, 0.005 and 0.3 give 0, because
  // 0.005 is not above t.
  if (a > t && b > t && c > t) return 1;
  if (a < -t && b < -t && c < -t) return 2;
  return 0;
}

int extract_dual(const tolv::tri_mesh& mesh, const pelmora::matrix::matrix<double>& psi, std::vector<size_t>& labels)
{
  // When psi has no rows, the message reports 0 columns, so the column count of an empty matrix is
  // never printed.
  if (psi.rows() < 1 || static_cast<size_t>(psi.cols()) < mesh.verts_num)
    return detail::too_small("extract dual", "psi columns", psi.rows() < 1 ? 0 : psi.cols(), mesh.verts_num);
  const double t = 0.01;
  const size_t unset = tolv::mesh::INVALID_ID;
  // Every face starts at INVALID_ID, which differs from 0, 1 and 2. A face already labelled by an
  // earlier patch is then skipped both here and in the neighbour loop.
  labels.assign(mesh.faces_num, unset);
  pelmora::matrix::matrix<size_t> around;
  std::deque<size_t> queue;
  for (size_t f = 0; f < mesh.faces_num; ++f) {
    if (labels[f] != unset) continue;
    // A face still unset here starts a new patch. A type-0 face is labelled and final, and it does
    // not spread.
    const size_t type = get_face_type(mesh, f, psi, t);
    labels[f] = type;
    if (type == 0) continue;
    std::cout << "-- fid : " << f << ", face type: " << type << std::endl;
    queue.assign(1, f);
    while (!queue.empty()) {
      const size_t d = queue.front();
      queue.pop_front();
      // around is refilled for each dequeued face with the faces the mesh lists as adjacent to d.
      mesh.face_adj_faces(d, around);
      for (size_t g : around) {
        if (labels[g] != unset) continue;
        const size_t tg = get_face_type(mesh, g, psi, t);
        // A neighbour shares two corners, so it is never of the opposite
        // non-zero type: it either joins the patch or gets 0.
        labels[g] = tg == 0 ? 0 : type;
        // Only same-type neighbours are queued, so a type-0 neighbour is labelled but the patch
        // does not grow through it.
        if (tg == type) queue.push_back(g);
      }
    }
  }
  return 0;
}

namespace {

// The options of the program extract_dual.
struct extract_dual_settings {
  std::string in_mesh, in_psi, out_dual_patch;
};

extract_dual_settings read_extract_dual_settings(const boost::property_tree::ptree& pt)
{
  extract_dual_settings s;
  s.in_mesh = pelmora::option_string(pt, "in_mesh");
  s.in_psi = pelmora::option_string(pt, "in_psi");
  s.out_dual_patch = pelmora::option_string(pt, "out_dual_patch");
  return s;
}

// The program on its settings.
int extract_dual_files(const extract_dual_settings& settings)
{
  const std::string& in_mesh = settings.in_mesh;
  const std::string& in_psi = settings.in_psi;
  const std::string& out_dual_patch = settings.out_dual_patch;

  const auto mesh = tolv::mesh::create_mesh<tolv::tri_mesh>(in_mesh);
  if (!mesh) {
    std::cerr << "# [ ERROR: extract dual ] Can not create tri mesh." << std::endl;
    return extract_dual_code::read_mesh;
  }

  pelmora::matrix::matrix<double> psi;
  if (tolv::io::read_matrix(in_psi, psi) != 0) return extract_dual_code::read_psi;
  // The program needs exactly 4 rows, which is stricter than the at-least-one-row check inside
  // extract_dual.
  if (psi.rows() != 4 || static_cast<size_t>(psi.cols()) != mesh->verts_num) {
    std::cerr << "# [ ERROR: extract dual ] psi file " << in_psi << " is " << psi.rows() << " x " << psi.cols()
              << "; the mesh needs 4 x " << mesh->verts_num << "." << std::endl;
    return extract_dual_code::read_psi;
  }

  std::vector<size_t> labels;
  extract_dual(*mesh, psi, labels);

  // The labels are copied into a one-column double matrix, because the drawing call takes double
  // value columns.
  pelmora::matrix::matrix<double> values(static_cast<long>(labels.size()), 1);
  for (size_t f = 0; f < labels.size(); ++f) values(f) = static_cast<double>(labels[f]);
  if (tolv::io::draw_faces_to_vtk_with_values(*mesh->verts, *mesh->faces, {values}, {"dual_patch"}, out_dual_patch) !=
      0)
    return extract_dual_code::write_vtk;
  std::cout << "-- write dual patch into file: " << out_dual_patch << std::endl;
  return 0;
}

}  // namespace

int extract_dual(boost::property_tree::ptree& pt) { return extract_dual_files(read_extract_dual_settings(pt)); }

}  // namespace morse
}  // namespace tolv
