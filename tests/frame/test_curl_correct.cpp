// The curl correction end to end: a perturbed gradient field is pulled back,
// real fields, the program's files and its failure codes.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "frame/curl_correct.hpp"
#include "frame/curl_energy.hpp"
#include "frame/hedge_frame.hpp"
#include "frame/face_curl_correct.hpp"
#include "frame/read_frame.hpp"
#include "geometry/mesh_measure.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "frame/write_frame.hpp"
#include "geometry/mesh_calculate.hpp"
#include "tools/solver/get_qorinfunc_csc.hpp"
#include "tests/frame/curl_fixtures.hpp"
#include "tests/frame/frame_test_io.hpp"
#include "tests/support/test_support.hpp"

using namespace frame_test;
namespace cc = tolv::morse;

namespace {

const boost::property_tree::ptree no_options;

// Edge types of a mesh without feature lines: 'b' where a side has no face.
std::vector<char> plain_edge_types(const tri_mesh& mesh)
{
  std::vector<char> types(mesh.edges_num, 'o');
  for (size_t e = 0; e < mesh.edges_num; ++e)
    if (mesh.halfedge_face[2 * e] == tolv::mesh::INVALID_ID || mesh.halfedge_face[2 * e + 1] == tolv::mesh::INVALID_ID)
      types[e] = 'b';
  return types;
}

// The curl term of the correction for a face field, at the field's own log
// sizes: what the correction starts from when handed this field.
double curl_energy(const tri_mesh& mesh, const dmat& F)
{
  double value = -1;
  run([&] {
    dmat hedge, L, D, G, S;
    imat index;
    std::vector<std::pair<size_t, size_t>> pairs;
    const auto types = plain_edge_types(mesh);
    if (cc::trans_face_ff_to_hedge(mesh, types, F, hedge, index, pairs) != 0) return 1;
    tolv::mesh::define_face_local_crossframe(mesh, L);
    cc::cal_deform_mat(mesh, L, D);
    if (cc::trans_edge_ff_to_grad_and_size(mesh, hedge, L, G, S) != 0) return 1;
    size_t nvars = 0;
    for (size_t v : index)
      if (v != tolv::mesh::INVALID_ID) nvars = std::max(nvars, v + 1);
    cc::func_ptr curl;
    if (cc::build_curl_free_energy(nvars, mesh, L, D, F, hedge, index, G, curl) != 0) return 1;
    dmat x(static_cast<long>(nvars), 1), values;
    for (long j = 0; j < index.size(); ++j)
      if (index(j) != tolv::mesh::INVALID_ID) x(index(j)) = S(j);
    tolv::get_qorinfunc_val(*curl, x, values);
    value = values(0);
    return 0;
  });
  return value;
}

}  // namespace

// A perturbed gradient field is pulled back toward the gradients it came
// from: its curl energy drops at least tenfold (the energy the correction
// starts from when handed the result), the tangential jumps of the
// gradients shrink, and the length error (up to a global scale per
// direction) shrinks.
TEST(CurlCorrect, PullsAPerturbedGradientFieldBack)
{
  const smooth_map_field field = smooth_map_grid(16, 16);
  ASSERT_TRUE(field.mesh);
  const tri_mesh& mesh = *field.mesh;
  dmat out;
  const run_result r = run([&] { return cc::curl_correct_with_edge(no_options, mesh, imat(), field.perturbed, out); });
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(out.rows(), 6);
  ASSERT_EQ(out.cols(), static_cast<long>(mesh.faces_num));

  EXPECT_LT(curl_energy(mesh, field.exact), 1e-4);
  const double energy_before = curl_energy(mesh, field.perturbed);
  EXPECT_GT(energy_before, 1.0);
  EXPECT_LT(curl_energy(mesh, out), energy_before / 10);
  EXPECT_LT(planar_curl(mesh, field.exact), 1e-20);
  EXPECT_LT(planar_curl(mesh, out), planar_curl(mesh, field.perturbed) / 2);
  EXPECT_LT(length_deviation(out, field.exact), length_deviation(field.perturbed, field.exact) / 2);
}

// The parameter offsets along the edges come with the corrected face field.
TEST(CurlCorrect, EdgeOffsetsOfTheCorrectedField)
{
  const smooth_map_field field = smooth_map_grid(6, 6);
  dmat offsets, out, folded;
  std::vector<size_t> refs;
  const auto types = plain_edge_types(*field.mesh);
  const run_result r = run([&] {
    return cc::build_edges_duv_with_curl_correct(no_options, *field.mesh, types, field.perturbed, offsets, refs, out);
  });
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(offsets.rows(), 2);
  EXPECT_EQ(offsets.cols(), static_cast<long>(field.mesh->edges_num));
  EXPECT_EQ(refs.size(), field.mesh->edges_num);
  ASSERT_EQ(
      run([&] { return cc::curl_correct_with_edge(no_options, *field.mesh, imat(), field.perturbed, folded); }).code,
      0);
  for (long j = 0; j < out.size(); ++j) EXPECT_NEAR(out(j), folded(j), 1e-9);
  for (double v : offsets) EXPECT_TRUE(std::isfinite(v));
}

namespace {

// Frames of every face of a mesh: the first side's direction and its normal
// turn, scaled by `scale`.
dmat side_frames(const tri_mesh& mesh, double scale = 1.0)
{
  dmat L;
  tolv::mesh::define_face_local_crossframe(mesh, L);
  for (double& x : L) x *= scale;
  return L;
}

// A small program set-up in a temporary folder: grid.off (a 4 x 4 grid),
// its frames grid.ff, and flat.off (zero-area faces) with flat.ff.
struct program_files {
  tess_test::temp_dir dir;
  std::shared_ptr<tri_mesh> grid = planar_grid(4, 4);
  program_files()
  {
    tolv::io::mesh_writer::write_off(dir.file("grid.off"), *grid->verts, *grid->faces, *grid->face_start);
    tolv::surf_frame::write_face_frame(dir.file("grid.ff"), smooth_map_grid(4, 4).perturbed, 4);
    const std::string flat = tess_test::read_file(tess_test::test_data("meshes/degtri_sliding.off"));
    tess_test::write_file(dir.file("flat.off"), flat);
    dmat F(6, 8);
    for (long f = 0; f < 8; ++f) set_planar_frame(F, static_cast<size_t>(f), 0.0);
    tolv::surf_frame::write_face_frame(dir.file("flat.ff"), F, 4);
  }
};

// A face frame file of n equal frames.
std::string frame_file(size_t n, size_t n_sym, const std::string& frame = "1 0 0\n0 1 0\n")
{
  std::string text = std::to_string(n) + " " + std::to_string(n_sym) + "\n";
  for (size_t f = 0; f < n; ++f) text += frame;
  return text;
}

}  // namespace

// Every failure the program can reach, with its code and its message.
TEST(CurlCorrect, ProgramFailureCodes)
{
  program_files files;
  const auto& dir = files.dir;
  const size_t nf = files.grid->faces_num;
  tess_test::write_file(dir.file("cut.off"), "OFF\n3 1 0\n0 0 0\n1 0 0\n");
  tess_test::write_file(dir.file("sym6.ff"), frame_file(nf, 6));
  tess_test::write_file(dir.file("short.ff"), frame_file(nf - 1, 4));
  tess_test::write_file(dir.file("long.ff"), frame_file(nf + 1, 4));
  tess_test::write_file(dir.file("zero.ff"), frame_file(nf, 4, "0 0 0\n0 0 0\n"));
  tess_test::write_file(dir.file("far.fl"), "1\n2\n0 999\n");
  tess_test::write_file(dir.file("bad.fl"), "1\n2\n0 x\n");
  ASSERT_EQ(mkdir(dir.file("taken.ff.vtk").c_str(), 0755), 0);

  const struct {
    const char* label;
    std::vector<std::pair<std::string, std::string>> options;
    int code;
    const char* err;
  } cases[] = {
      {"no mesh file", {{"in_mesh", "missing.off"}}, 596, "# [ ERROR ] in_mesh: cannot open "},
      {"mesh file cut short", {{"in_mesh", "cut.off"}}, 596, "# [ ERROR: create_mesh ] cannot read mesh of file: "},
      {"no frame file", {{"in_ff", "missing.ff"}}, 598, "missing.ff"},
      {"symmetry 6", {{"in_ff", "sym6.ff"}}, 598, "has symmetry 6"},
      {"fewer frames than faces", {{"in_ff", "short.ff"}}, 598, "short.ff holds 31 face frames, "},
      {"more frames than faces", {{"in_ff", "long.ff"}}, 598, "long.ff holds 33 face frames, "},
      {"no feature-line file", {{"in_fl", "missing.fl"}}, 602, "missing.fl"},
      {"feature-line file not numeric", {{"in_fl", "bad.fl"}}, 602, "bad.fl"},
      {"feature vertex out of range", {{"in_fl", "far.fl"}}, 602, "vertex id 999 is not below"},
      {"zero frames", {{"in_ff", "zero.ff"}}, 598, "face 0 has a direction of (nearly) zero length"},
      {"zero-area faces", {{"in_mesh", "flat.off"}, {"in_ff", "flat.ff"}}, 635, "a face has no normal (zero area)"},
      {"energy overflows", {{"curl_wei", "1e300"}}, 635, "velk::optimize"},
      {"output folder missing", {{"out_ff", "no/such/out.ff"}}, 643, "Can not open file"},
      {"drawing cannot be opened", {{"out_ff", "taken.ff"}}, 647, "taken.ff.vtk"},
      {"success", {}, 0, ""},
      {"feature lines none", {{"in_fl", "none"}}, 0, ""},
      {"feature lines empty", {{"in_fl", ""}}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::map<std::string, std::string> options = {
        {"in_mesh", "grid.off"}, {"in_ff", "grid.ff"}, {"in_fl", "null"}, {"out_ff", "out.ff"}};
    for (const auto& [k, v] : c.options) options[k] = v;
    boost::property_tree::ptree pt;
    // File names are taken in the folder; "", "null", "none" and weights as given.
    for (const auto& [k, v] : options) {
      const bool file = !(v.empty() || v == "none" || v == "null" || k == "curl_wei");
      pt.put(k + ".value", file ? dir.file(v) : v);
    }
    std::remove(dir.file("out.ff").c_str());
    std::remove(dir.file("out.ff.vtk").c_str());
    const run_result r = run([&] { return cc::curl_correct(pt); });
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    const std::string out = options["out_ff"];
    if (c.code == 0 || c.code == 647) {
      dmat F;
      size_t n_sym = 0;
      EXPECT_EQ(tolv::surf_frame::read_vector_field_frame(dir.file(out), F, n_sym), 0);
      EXPECT_EQ(F.cols(), static_cast<long>(nf));
    } else {
      EXPECT_FALSE(std::ifstream(dir.file(out)).good()) << "a failed run left " << out;
    }
    struct stat st;
    EXPECT_EQ(stat((dir.file(out) + ".vtk").c_str(), &st) == 0 && S_ISREG(st.st_mode), c.code == 0);
  }
}

// The steps inside the correction, by their own codes.
TEST(CurlCorrect, CorrectionFailureCodes)
{
  const auto grid = planar_grid(3, 3);
  const auto flat = tolv::mesh::create_mesh<tri_mesh>(tess_test::test_data("meshes/degtri_sliding.off"));
  ASSERT_TRUE(flat);
  dmat parallel(6, static_cast<long>(grid->faces_num));
  for (long f = 0; f < parallel.cols(); ++f) {
    parallel(0, f) = parallel(3, f) = 0.6;
    parallel(1, f) = parallel(4, f) = 0.8;
  }
  boost::property_tree::ptree overflow;
  overflow.put("curl_wei.value", 1e300);
  const struct {
    const char* label;
    const tri_mesh* mesh;
    dmat frames;
    const boost::property_tree::ptree* options;
    int code;
  } cases[] = {
      {"zero-area faces", flat.get(), dmat(6, 8), &no_options, cc::curl_hedge_code::hedge_frames},
      {"frames too few", grid.get(), dmat(6, 3), &no_options, cc::curl_hedge_code::hedge_frames},
      {"zero frames", grid.get(), dmat(6, static_cast<long>(grid->faces_num)), &no_options,
       cc::curl_hedge_code::face_gradients},
      {"parallel directions", grid.get(), parallel, &no_options, cc::curl_hedge_code::hedge_gradients},
      {"energy overflows", grid.get(), side_frames(*grid), &overflow, cc::curl_hedge_code::optimiser},
      {"success", grid.get(), side_frames(*grid), &no_options, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto types = plain_edge_types(*c.mesh);
    dmat H, out, offsets;
    std::vector<size_t> refs;
    EXPECT_EQ(run([&] { return cc::curl_correct_with_hedge(*c.options, *c.mesh, types, c.frames, H); }).code, c.code);
    EXPECT_EQ(run([&] { return cc::curl_correct_with_edge(*c.options, *c.mesh, imat(), c.frames, out); }).code,
              c.code ? cc::curl_hedge_code::edge_correction : 0);
    EXPECT_EQ(run([&] {
                return cc::build_edges_duv_with_curl_correct(*c.options, *c.mesh, types, c.frames, offsets, refs, out);
              }).code,
              c.code ? cc::curl_hedge_code::duv_correction : 0);
  }
}

// Weights that are not numbers fall back to their defaults, with a warning.
TEST(CurlCorrect, WeightsThatAreNotNumbers)
{
  const auto grid = planar_grid(2, 2);
  boost::property_tree::ptree pt;
  pt.put("curl_wei.value", "abc");
  pt.put("curl_lap_wei.value", "0.5");
  pt.put("curl_reg_wei.value", "nan");
  dmat out;
  const run_result r = run([&] { return cc::curl_correct_with_edge(pt, *grid, imat(), side_frames(*grid), out); });
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("-- curl wei: 1\n-- reg wei: 0.1\n-- aniso wei: 0.1\n-- lap wei: 0.5\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("-- [ WARNING ] option curl_wei: \"abc\" is not a number; the default 1 is used."),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("option curl_reg_wei"), std::string::npos) << r.err;
}

// Feature edges keep the two sides apart and add the ratio term; a segment
// between vertices without an edge is skipped.
TEST(CurlCorrect, FeatureLinesOnACube)
{
  const cube_surface cube = subdivided_cube(2);
  const dmat F = side_frames(*cube.mesh);
  // Every edge between faces of different axes, plus one diagonal that is
  // not an edge.
  std::vector<size_t> ids;
  for (size_t e = 0; e < cube.mesh->edges_num; ++e) {
    const size_t f = cube.mesh->halfedge_face[2 * e], g = cube.mesh->halfedge_face[2 * e + 1];
    if (cube.face_axis[f] != cube.face_axis[g])
      ids.insert(ids.end(), {cube.mesh->halfedge_target[2 * e], cube.mesh->halfedge_target[2 * e + 1]});
  }
  ids.insert(ids.end(), {cube.corners[0], cube.corners[7]});
  imat fl(2, static_cast<long>(ids.size() / 2));
  for (size_t i = 0; i < ids.size(); ++i) fl(i) = ids[i];
  dmat out;
  const run_result r = run([&] { return cc::curl_correct_with_edge(no_options, *cube.mesh, fl, F, out); });
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("There is no fl constraints"), std::string::npos);
  // 2 variables per edge plus 2 more per feature edge.
  const size_t features = ids.size() / 2 - 1;
  EXPECT_NE(r.out.find("-- variable number: " + std::to_string(2 * cube.mesh->edges_num + 2 * features)),
            std::string::npos)
      << r.out;
  for (double v : out) EXPECT_TRUE(std::isfinite(v));
}

// The program through the executable: files written, a missing option named.
TEST(CurlCorrect, ProgramRunsFromTheCommandLine)
{
  program_files files;
  const std::string exe = tess_test::build_path("shell/tessaline");
  const auto ok =
      tess_test::run_command(exe, {"prog=curl_correct", "in_mesh=" + files.dir.file("grid.off"),
                                   "in_ff=" + files.dir.file("grid.ff"), "out_ff=" + files.dir.file("o.ff")});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("# [ CURL CORRECTION WITH EDGE ]"), std::string::npos);
  EXPECT_TRUE(std::ifstream(files.dir.file("o.ff.vtk")).good());
  // The output is checked first: given, the missing input is named.
  const auto missing = tess_test::run_command(
      exe, {"prog=curl_correct", "in_ff=" + files.dir.file("grid.ff"), "out_ff=" + files.dir.file("m.ff")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("missing option in_mesh"), std::string::npos) << missing.err;
  const auto failed = tess_test::run_command(exe, {"prog=curl_correct", "in_mesh=" + files.dir.file("none.off"),
                                                   "in_ff=" + files.dir.file("grid.ff"), "out_ff=x.ff"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("# [ ERROR ] run tolv::morse::curl_correct"), std::string::npos) << failed.err;
}

// A published cross field: the energy decreases, the written field has
// n_sym 4 and one frame per face, and the drawing has one four-arm glyph per
// face with arms 0.2 x the average edge length x |d| / the average length.
TEST(CurlCorrect, HorseField)
{
  TESS_REQUIRE_SHARED_DATA(data);
  tess_test::temp_dir dir;
  boost::property_tree::ptree pt;
  pt.put("in_mesh.value", data + "/fields/horsers.off");
  pt.put("in_ff.value", data + "/fields/horsers.ff");
  pt.put("out_ff.value", dir.file("horse.ff"));
  const run_result r = run([&] { return cc::curl_correct(pt); });
  ASSERT_EQ(r.code, 0) << r.err;

  const auto mesh = tolv::mesh::create_mesh<tri_mesh>(data + "/fields/horsers.off");
  dmat in, out;
  size_t n_sym = 0;
  run([&] { return tolv::surf_frame::read_vector_field_frame(data + "/fields/horsers.ff", in, n_sym); });
  ASSERT_EQ(run([&] { return tolv::surf_frame::read_vector_field_frame(dir.file("horse.ff"), out, n_sym); }).code, 0);
  EXPECT_EQ(n_sym, 4u);
  ASSERT_EQ(out.cols(), static_cast<long>(mesh->faces_num));
  EXPECT_LT(curl_energy(*mesh, out), curl_energy(*mesh, in));

  const vtk_lines d = parse_drawing(dir.file("horse.ff.vtk"));
  const size_t nf = mesh->faces_num;
  ASSERT_EQ(d.points.size(), 5 * nf);
  ASSERT_EQ(d.cells.size(), 4 * nf);
  double average = 0;
  for (size_t f = 0; f < nf; ++f)
    for (int k = 0; k < 2; ++k) average += std::hypot(out(3 * k, f), out(3 * k + 1, f), out(3 * k + 2, f)) / (2.0 * nf);
  const double edge = tolv::mesh::average_edge_length(*mesh->verts, *mesh->faces, 3);
  for (size_t f = 0; f < nf; ++f)
    for (size_t k = 0; k < 4; ++k) {
      const size_t cell = 4 * f + k;
      EXPECT_EQ(d.cells[cell].first, f);
      EXPECT_EQ(d.codes[cell], double(k));
      const double len = std::hypot(out(3 * (k % 2), f), out(3 * (k % 2) + 1, f), out(3 * (k % 2) + 2, f));
      ASSERT_NEAR(arm_length(d, cell), 0.2 * edge * len / average, 3e-6) << "face " << f << " arm " << k;
    }
}
