// Dual patches: faces typed by the sign of the first psi component with a
// margin, grown into edge-connected patches, and the program's drawing.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "matrix/matrix_file.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "psi/extract_dual.hpp"
#include "psi/psi_checks.hpp"
#include "psi_fixtures.hpp"
#include "tests/support/test_support.hpp"

namespace {

using boost::property_tree::ptree;
using tess_test::temp_dir;
using tolv::dmat;
namespace morse = tolv::morse;

using tess_test::contains;

size_t count_of(const std::string& text, const std::string& part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A 6 x 3 grid (vertex (i, j) = j * 7 + i) with two separate blobs of
// positive psi0: vertices (0..1, 0..1) at 0.5, and (4..5, 1..2) at 0.5 with
// vertex (5, 2) at only 0.015. Everything else is 0.
struct two_blobs {
  std::shared_ptr<psi_test::tri_mesh> mesh = psi_test::planar_grid(6, 3);
  dmat psi;
  two_blobs() : psi(4, long(mesh->verts_num))
  {
    auto id = [](size_t i, size_t j) { return j * 7 + i; };
    for (size_t i : {0, 1})
      for (size_t j : {0, 1}) psi(0, id(i, j)) = 0.5;
    for (size_t i : {4, 5})
      for (size_t j : {1, 2}) psi(0, id(i, j)) = 0.5;
    psi(0, id(5, 2)) = 0.015;
  }
  // Faces of square (i, j): 2 (j * 6 + i) and the next.
  static size_t face(size_t i, size_t j, size_t k) { return 2 * (j * 6 + i) + k; }
};

TEST(DualPatch, FaceTypeByThreshold)
{
  auto mesh = psi_test::make_mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
  struct type_case {
    double a, b, c, t;
    size_t type;
  };
  const type_case cases[] = {
      {0.5, 0.5, 0.01, 0.01, 0}, {0.5, 0.5, 0.02, 0.01, 1},    {0.5, 0.5, 0.02, 0.02, 0},
      {0.5, 0.5, 0.03, 0.02, 1}, {-0.5, -0.5, -0.02, 0.01, 2}, {-0.5, -0.5, -0.01, 0.01, 0},
      {0.5, -0.5, 0.5, 0.01, 0}, {0, 0, 0, 0.01, 0},           {0.5, 0.5, 0.5, -1, 1},
  };
  for (const auto& c : cases) {
    dmat psi(4, 3);
    psi(0, 0) = c.a, psi(0, 1) = c.b, psi(0, 2) = c.c;
    psi(1, 0) = psi(2, 1) = psi(3, 2) = 9;  // other components are not read
    EXPECT_EQ(morse::get_face_type(*mesh, 0, psi, c.t), c.type) << c.a << " " << c.b << " " << c.c << " t " << c.t;
  }
}

// The two-blob field: at threshold 0.01 both blobs are patches of type 1,
// each announced once by its lowest face; the corner square whose one
// vertex holds 0.015 joins at 0.01 and drops out at 0.02.
TEST(DualPatch, TwoBlobs)
{
  two_blobs field;
  const auto& mesh = *field.mesh;
  std::vector<size_t> labels;
  tess_test::output_capture cap;
  EXPECT_EQ(morse::extract_dual(mesh, field.psi, labels), 0);
  const std::string out = cap.out();
  ASSERT_EQ(labels.size(), mesh.faces_num);
  EXPECT_EQ(out, "-- fid : 0, face type: 1\n-- fid : " + std::to_string(two_blobs::face(4, 1, 0)) + ", face type: 1\n");
  for (size_t f = 0; f < mesh.faces_num; ++f)
    EXPECT_EQ(labels[f], morse::get_face_type(mesh, f, field.psi, 0.01)) << "face " << f;
  for (size_t k : {0, 1}) {
    EXPECT_EQ(labels[two_blobs::face(0, 0, k)], 1u);
    EXPECT_EQ(labels[two_blobs::face(4, 1, k)], 1u);
    EXPECT_EQ(morse::get_face_type(mesh, two_blobs::face(4, 1, k), field.psi, 0.02), 0u) << k;
    EXPECT_EQ(labels[two_blobs::face(1, 0, k)], 0u);
  }
  size_t positive = 0;
  for (size_t l : labels) positive += l == 1;
  EXPECT_EQ(positive, 4u);

  // A negative copy gives type 2 patches; a zero field none.
  dmat negative = field.psi, zero(4, long(mesh.verts_num));
  for (double& x : negative) x = -x;
  tess_test::output_capture cap2;
  morse::extract_dual(mesh, negative, labels);
  EXPECT_EQ(count_of(cap2.out(), ", face type: 2\n"), 2u);
  EXPECT_EQ(labels[0], 2u);
  tess_test::output_capture cap3;
  morse::extract_dual(mesh, zero, labels);
  EXPECT_EQ(cap3.out(), "");
  for (size_t l : labels) EXPECT_EQ(l, 0u);

  // A field short of the mesh's vertices is refused before it is read.
  dmat short_psi(4, long(mesh.verts_num) - 1);
  tess_test::output_capture cap4;
  EXPECT_EQ(morse::extract_dual(mesh, short_psi, labels), morse::psi_input_code::too_small);
  cap4.stop();
  EXPECT_FALSE(cap4.err().empty());
}

// ---------------------------------------------------------------------------
// The program: the drawing holds one label per face; a psi that is not
// 4 x nv, a mesh that cannot be read and an output that cannot be written
// are refused with their codes.
struct program_files {
  temp_dir dir;
  two_blobs field;
  program_files()
  {
    pelmora::matrix::matrix<unsigned long> F(3, long(field.mesh->faces_num));
    for (long i = 0; i < F.size(); ++i) F(i) = (*field.mesh->faces)(i);
    tolv::io::mesh_writer::write(dir.file("grid.off"), *field.mesh->verts, F, 3);
    tolv::io::write_matrix(dir.file("psi.txt"), field.psi);
  }
  ptree options(const std::string& psi, const std::string& out) const
  {
    ptree pt;
    pt.put("in_mesh.value", dir.file("grid.off"));
    pt.put("in_psi.value", dir.file(psi));
    pt.put("out_dual_patch.value", dir.file(out));
    return pt;
  }
};

int run(ptree pt, std::string& out, std::string& err)
{
  tess_test::output_capture cap;
  const int status = morse::extract_dual(pt);
  out = cap.out();
  err = cap.err();
  return status;
}

TEST(DualPatchProgram, WritesTheLabels)
{
  program_files files;
  std::string out, err;
  ASSERT_EQ(run(files.options("psi.txt", "dual.vtk"), out, err), 0) << err;
  EXPECT_TRUE(contains(out, "-- write dual patch into file: " + files.dir.file("dual.vtk") + "\n"));
  const std::string vtk = tess_test::read_file(files.dir.file("dual.vtk"));
  const size_t nf = files.field.mesh->faces_num;
  const std::string head = "CELL_DATA " + std::to_string(nf) + "\nSCALARS dual_patch float\nLOOKUP_TABLE dual_patch\n";
  ASSERT_TRUE(contains(vtk, head)) << vtk;
  std::istringstream values(vtk.substr(vtk.find(head) + head.size()));
  size_t ones = 0, read = 0;
  for (double x; values >> x; ++read) ones += x == 1.0;
  EXPECT_EQ(read, nf);
  EXPECT_EQ(ones, 4u);
}

TEST(DualPatchProgram, Refusals)
{
  program_files files;
  dmat three_rows(3, long(files.field.mesh->verts_num)), short_psi(4, long(files.field.mesh->verts_num) - 1);
  tolv::io::write_matrix(files.dir.file("three_rows.txt"), three_rows);
  tolv::io::write_matrix(files.dir.file("short.txt"), short_psi);
  struct refusal {
    const char* what;
    std::string mesh, psi, out;
    int code;
    std::string message;
  };
  const refusal cases[] = {
      {"missing mesh", "none.off", "psi.txt", "d.vtk", 78, "Can not create tri mesh"},
      {"missing psi", "grid.off", "none.txt", "d.vtk", 82, "none.txt"},
      {"psi with 3 rows", "grid.off", "three_rows.txt", "d.vtk", 82, "is 3 x 28; the mesh needs 4 x 28"},
      {"psi short of a vertex", "grid.off", "short.txt", "d.vtk", 82, "is 4 x 27; the mesh needs 4 x 28"},
      {"output folder missing", "grid.off", "psi.txt", "no/d.vtk", 96, "no/d.vtk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ptree pt = files.options(c.psi, c.out);
    pt.put("in_mesh.value", files.dir.file(c.mesh));
    std::string out, err;
    EXPECT_EQ(run(pt, out, err), c.code);
    EXPECT_TRUE(contains(err, c.message)) << err;
    EXPECT_FALSE(std::ifstream(files.dir.file("d.vtk")).good());
  }
}

}  // namespace
