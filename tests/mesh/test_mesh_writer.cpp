// OFF and OBJ writing: byte-exact files, number formatting, failures.
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "tests/mesh/mesh_test_util.hpp"
#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using mesh_test::ids;
using mesh_test::to_vec;
using tolv::io::mesh_writer;
using reals = std::vector<double>;
using verts_matrix = pelmora::matrix::matrix<double>;
using ids_matrix = pelmora::matrix::matrix<unsigned long>;

// Packs flat x, y, z triples into a 3-row matrix by linear index, so xyz is taken in the matrix's
// storage order; the column count is size / 3 rounded down, e.g. SQUARE's 12 values give 3 x 4.
verts_matrix verts_of(const reals& xyz)
{
  verts_matrix V(3, static_cast<long>(xyz.size() / 3));
  for (std::size_t i = 0; i < xyz.size(); ++i) V(i) = xyz[i];
  return V;
}

// With rows left at -1 the ids form one column of n entries; with rows above 0 the shape is rows x
// n / rows, e.g. six ids with rows 3 give 3 x 2. Either way the ids are filled by linear index.
ids_matrix ids_of(const ids& v, long rows = -1)
{
  const long n = static_cast<long>(v.size());
  ids_matrix M(rows < 0 ? n : rows, rows < 0 ? 1 : (rows == 0 ? 0 : n / rows));
  for (std::size_t i = 0; i < v.size(); ++i) M(i) = v[i];
  return M;
}

// The writer's status with all it printed to stdout and stderr during the one call.
struct write_result {
  int code;
  std::string out, err;
};

// FacesArg is either a face size (std::size_t) or a matrix of face starts; the capture is made
// before the write so every message the writer prints lands in out or err.
template <typename FacesArg>
write_result write_mesh(const std::string& path, const verts_matrix& V, const ids_matrix& F, const FacesArg& k)
{
  tess_test::output_capture cap;
  write_result r;
  r.code = mesh_writer::write(path, V, F, k);
  r.out = cap.out();
  r.err = cap.err();
  return r;
}

// Four corners of the unit square in the z = 0 plane, in turn around it.
const reals SQUARE = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

TEST(WriteMesh, TwoTrianglesByteExact)
{
  tess_test::temp_dir dir;
  const auto V = verts_of(SQUARE);
  const auto F = ids_of({0, 1, 2, 0, 2, 3}, 3);  // 3 x 2: only storage order counts
  auto r = write_mesh(dir.file("sq.obj"), V, F, std::size_t{3});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "# [ Write file ] type: obj\n# [ Start to write OBJ file ]\n# [ Write OBJ file END ]\n");
  EXPECT_EQ(r.err, "");
  // OBJ lists the vertices, then the faces with 1-based ids, with no header.
  EXPECT_EQ(tess_test::read_file(dir.file("sq.obj")), "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
  // The upper-case .OFF suffix is still taken as OFF, as the type line in out shows.
  r = write_mesh(dir.file("sq.OFF"), V, F, std::size_t{3});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "# [ Write file ] type: off\n# [ Write OFF ] write file into OFF format ...\n# [ END ]\n");
  // The OFF header gives 4 vertices, 2 faces and 5 edges: the square's four sides plus the
  // diagonal 0-2 the two triangles share, counted once. Face lines are 0-based and led by their
  // corner count.
  EXPECT_EQ(tess_test::read_file(dir.file("sq.OFF")), "OFF\n4 2 5\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n");
}

TEST(WriteMesh, MixedFacesThroughFaceStart)
{
  tess_test::temp_dir dir;
  const auto V = verts_of({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 2, 2});
  const auto F = ids_of({0, 1, 2, 0, 2, 3, 1, 4, 4});
  const auto FS = ids_of({0, 3, 7, 8, 9});  // a one-vertex face adds the edge (4, 4)
  EXPECT_EQ(write_mesh(dir.file("m.off"), V, F, FS).code, 0);
  // Edge count 6: the triangle and quad give 0-1, 1-2, 0-2, 2-3 and 1-3, and the two one-vertex
  // faces give (4, 4) once between them.
  EXPECT_EQ(tess_test::read_file(dir.file("m.off")),
            "OFF\n5 4 6\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n2 2 2\n3 0 1 2\n4 0 2 3 1\n1 4\n1 4\n");
  EXPECT_EQ(write_mesh(dir.file("m.obj"), V, F, FS).code, 0);
  EXPECT_EQ(tess_test::read_file(dir.file("m.obj")),
            "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 2 2\nf 1 2 3\nf 1 3 4 2\nf 5\nf 5\n");
}

TEST(WriteMesh, NumberFormatting)
{
  struct format_case {
    double x;
    std::string obj, off;
  };
  // OBJ expects 15 significant digits and OFF 10, with exponent form once the decimal exponent
  // reaches that digit count or falls below -4, as printf %g does: 12345678901 has 11 digits, so
  // only OFF switches, while 1e15 switches in both.
  const std::vector<format_case> cases = {
      {0.1, "0.1", "0.1"},
      {1.0 / 3, "0.333333333333333", "0.3333333333"},
      {1e-20, "1e-20", "1e-20"},
      {-2.5, "-2.5", "-2.5"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001234, "1.234e-05", "1.234e-05"},
      {12345678901.0, "12345678901", "1.23456789e+10"},
      {1e15, "1e+15", "1e+15"},
      {123456789012345.0, "123456789012345", "1.23456789e+14"},
  };
  tess_test::temp_dir dir;
  // No faces, so each file holds the one vertex and, for OFF, the header 1 0 0.
  const ids_matrix F(0, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.obj);
    const auto V = verts_of({c.x, 0, 1});
    ASSERT_EQ(write_mesh(dir.file("n.obj"), V, F, std::size_t{3}).code, 0);
    EXPECT_EQ(tess_test::read_file(dir.file("n.obj")), "v " + c.obj + " 0 1\n");
    ASSERT_EQ(write_mesh(dir.file("n.off"), V, F, std::size_t{3}).code, 0);
    EXPECT_EQ(tess_test::read_file(dir.file("n.off")), "OFF\n1 0 0\n" + c.off + " 0 1\n");
  }
}

TEST(WriteMesh, FailuresWriteNoFile)
{
  struct fail_case {
    const char* what;
    std::string name;
    reals V;
    ids F;
    std::size_t k;
    int code;
    std::string out, err;
  };
  // Message for ids that do not divide into faces of size k, as 10 ids with k = 4.
  const std::string incompatible = "# [ ERROR: Write file ] the mesh data isn't compatible with the face type.\n";
  // The first three cases fail with stdout empty, before the type line is printed; the suffix
  // cases print the type line and then fail with their own codes.
  const std::vector<fail_case> cases = {
      {"face size 0",
       "a.off",
       SQUARE,
       {0, 1, 2},
       0,
       tolv::io::mesh_writer_code::empty_face_size,
       "",
       "# [ ERROR: Write file ] The face type can not be zero.\n"},
      {"ids not whole quads",
       "a.off",
       SQUARE,
       {0, 1, 2, 3, 0, 1, 2, 3, 0, 1},
       4,
       tolv::io::mesh_writer_code::bad_face_starts,
       "",
       incompatible},
      {"verts not whole",
       "a.off",
       {0, 0, 0, 1},
       {0, 0, 0},
       3,
       tolv::io::mesh_writer_code::partial_vertex,
       "",
       "# [ ERROR: Write file ] Verts number is not right.\n"},
      {"ply",
       "a.ply",
       SQUARE,
       {0, 1, 2},
       3,
       99,
       "# [ Write file ] type: ply\n",
       "# [ ERROR: write_ply] Not implemented.\n"},
      {"stl",
       "a.stl",
       SQUARE,
       {0, 1, 2},
       3,
       91,
       "# [ Write file ] type: stl\n",
       "# [ ERROR: write_stl] Not implemented.\n"},
      {"vtk",
       "a.vtk",
       SQUARE,
       {0, 1, 2},
       3,
       107,
       "# [ Write file ] type: vtk\n",
       "# [ ERROR: write_vtk] Not implemented.\n"},
      {"no suffix",
       "plain",
       SQUARE,
       {0, 1, 2},
       3,
       47,
       "# [ Write file ] type: UNKNOWN\n",
       "# [ ERROR: filename_parser::suffix ] empty file type of file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tess_test::temp_dir dir;
    const std::string path = dir.file(c.name);
    // A vertex matrix whose count is not a multiple of 3 must reach the writer as is.
    verts_matrix V(static_cast<long>(c.V.size()), 1);
    for (std::size_t i = 0; i < c.V.size(); ++i) V(i) = c.V[i];
    const auto r = write_mesh(path, V, ids_of(c.F), c.k);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    // Only the start of err is compared, since the no-suffix message runs on past the given text.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    // No refused case may leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(WriteMesh, FaceStartMustRiseFromZero)
{
  tess_test::temp_dir dir;
  const auto V = verts_of(SQUARE);
  const auto F = ids_of({0, 1, 2, 0, 2, 3});
  // An empty list, a list that falls from 5 to 3, and a list that starts at 1 instead of 0 are
  // each refused.
  for (const ids& fs : {ids{}, ids{0, 5, 3, 6}, ids{1, 3, 6}}) {
    const auto r = write_mesh(dir.file("f.off"), V, F, ids_of(fs));
    EXPECT_EQ(r.code, tolv::io::mesh_writer_code::bad_face_starts);
    EXPECT_EQ(r.err, "# [ ERROR: Write file ] the mesh data isn't compatible with the face type.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("f.off")));
}

TEST(WriteMesh, EmptyMeshAndEmptyFace)
{
  tess_test::temp_dir dir;
  const verts_matrix V(3, 0);
  // A mesh with no vertices and no faces still gets a header, all three counts 0; the face size 4
  // is never applied since there are no ids.
  EXPECT_EQ(write_mesh(dir.file("e.off"), V, ids_matrix(0, 1), std::size_t{4}).code, 0);
  EXPECT_EQ(tess_test::read_file(dir.file("e.off")), "OFF\n0 0 0\n");
  // An OFF face without vertices stops after the keyword line.
  const auto r = write_mesh(dir.file("z.off"), verts_of(SQUARE), ids_of({0, 1, 2}), ids_of({0, 3, 3}));
  EXPECT_EQ(r.code, tolv::io::mesh_writer_code::empty_off_face);
  EXPECT_EQ(r.err, "# [ ERROR ] faces with zero vertex.\n");
  // Unlike the checks made before writing, this failure leaves the partly written file in place.
  EXPECT_EQ(tess_test::read_file(dir.file("z.off")), "OFF\n");
  // OBJ takes the empty face and writes a bare f line.
  EXPECT_EQ(write_mesh(dir.file("z.obj"), verts_of(SQUARE), ids_of({0, 1, 2}), ids_of({0, 3, 3})).code, 0);
  EXPECT_EQ(tess_test::read_file(dir.file("z.obj")), "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf\n");
}

TEST(WriteMesh, OpenAndWriteFailures)
{
  const auto V = verts_of(SQUARE);
  const auto F = ids_of({0, 1, 2});
  struct io_case {
    std::string name;
    int code;
    std::string err;
  };
  // Paths in a folder that does not exist fail at the open, each with its own format's code.
  const std::vector<io_case> cases = {
      {"/nonexistent/dir/m.obj", tolv::io::mesh_writer_code::obj_file,
       "# [ Error: write obj ] Can't open file: /nonexistent/dir/m.obj\n"},
      {"/nonexistent/dir/m.off", tolv::io::mesh_writer_code::off_file,
       "# [ Error: write off ] Can't open file: /nonexistent/dir/m.off\n"},
  };
  for (const auto& c : cases) {
    const auto r = write_mesh(c.name, V, F, std::size_t{3});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
  }
  // /dev/full accepts the open and fails the writes. Both writers go
  // through the suffix, so call the format writers by name.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full not available";
  // Face starts 0, 3 make F one triangle.
  const auto FS = ids_of({0, 3});
  // One capture spans both calls, so err must hold both messages in call order.
  tess_test::output_capture cap;
  EXPECT_EQ(mesh_writer::write_obj("/dev/full", V, F, FS), tolv::io::mesh_writer_code::obj_file);
  EXPECT_EQ(mesh_writer::write_off("/dev/full", V, F, FS), tolv::io::mesh_writer_code::off_file);
  const std::string out = cap.out();
  EXPECT_EQ(cap.err(),
            "# [ Error: write obj ] write failed: /dev/full\n# [ Error: write off ] write failed: /dev/full\n");
  // Neither writer prints its END line after a failed write.
  EXPECT_EQ(out.find("END"), std::string::npos);
}

TEST(WriteMesh, ReadBackGivesTheSameMesh)
{
  tess_test::temp_dir dir;
  // Nine values, three vertices, mixing signs and magnitudes.
  const auto V = verts_of({0.1, -1.0 / 3, 2e-7, 12345.678, 9.5, -0.25, 1, 2, 3});
  const auto F = ids_of({0, 1, 2, 2, 1, 0});
  for (const char* name : {"r.obj", "r.off"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(write_mesh(dir.file(name), V, F, std::size_t{3}).code, 0);
    verts_matrix V2;
    ids_matrix F2, FS2;
    tess_test::output_capture cap;
    ASSERT_EQ(tolv::io::mesh_reader::read(dir.file(name), V2, F2, FS2), 0);
    cap.stop();
    EXPECT_EQ(to_vec(F2), to_vec(F));
    // Read back, the two triangles give face starts 0, 3, 6.
    EXPECT_EQ(to_vec(FS2), (ids{0, 3, 6}));
    // OBJ keeps 15 significant digits and OFF 10, so the allowed error scales with each value: for
    // 12345.678 in OFF it is 1e-9 x 12346.678, about 1.2e-5.
    const double tol = std::string(name) == "r.obj" ? 1e-14 : 1e-9;
    for (long i = 0; i < V.size(); ++i) EXPECT_NEAR(V2(i), V(i), tol * (1 + std::abs(V(i))));
  }
}

}  // namespace
