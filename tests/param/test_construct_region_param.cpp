/*
 * Checks the two region builders that turn per-face parameters into a cut mesh.
 * construct_flat_region_param reads six corner coordinates per face and a flag per face. It
 * refills params with two numbers per cut vertex and writes each built corner's cut vertex id into
 * cut_faces; corners whose coordinates agree within a tolerance share an id.
 * construct_sing_region_param starts from seed faces whose corners already own cut vertices and
 * grows into neighbours, lowest seed energy first, copying the given uv. Both mark built faces in
 * the flags, and faces already marked are not entered again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "param/construct_region_param.hpp"
#include "psi/msc_rot.hpp"
#include "tests/param/param_fixtures.hpp"
#include "tests/support/test_support.hpp"
#include "mesh/vec3.hpp"

namespace {

using namespace param_test;
namespace mo = tolv::morse;

// Six numbers per face: every corner at its vertex's (x, y).
std::vector<double> corner_positions(const tri_mesh& mesh)
{
  // Corner i of the mesh owns entries 2i and 2i + 1; verts holds three coordinates per vertex, so
  // r = 0, 1 takes x and y and drops z.
  std::vector<double> local(6 * mesh.faces_num);
  for (size_t i = 0; i < 3 * mesh.faces_num; ++i)
    for (int r = 0; r < 2; ++r) local[2 * i + r] = (*mesh.verts)(3 * (*mesh.faces)(i) + r);
  return local;
}

// A closed fan of k faces (0, i, i + 1) around vertex 0.
tess_test::mesh_with_field fan(size_t k)
{
  tess_test::mesh_with_field m;
  m.verts = {0, 0, 0};
  for (size_t i = 0; i < k; ++i) {
    // Rim vertex i + 1 sits on the unit circle at angle 2πi / k; the modulo makes the last face
    // reuse vertex 1, which closes the fan.
    const double t = 2 * tolv::pi * double(i) / double(k);
    m.verts.insert(m.verts.end(), {std::cos(t), std::sin(t), 0});
    m.faces.insert(m.faces.end(), {0, 1 + i, 1 + (i + 1) % k});
  }
  return m;
}

TEST(FlatRegionParam, Charts)
{
  const double M = std::sqrt(2.0);  // the shared diagonal of the unit square
  struct fcase {
    const char* name;
    std::shared_ptr<tri_mesh> mesh;
    double shift;             // face 1 moved along u by shift * M
    std::vector<char> flags;  // initial
    size_t nc;
    std::vector<char> flags_after;
    size_t most_copies;  // the largest number of cut vertices of one mesh vertex
  };
  // With a 1 % tolerance on the diagonal, a shift of 0.005·M keeps the faces joined (4 cut
  // vertices) and 0.02·M splits them (3 + 3). In the closed fans every position agrees, yet nc is
  // one above the vertex count, so one vertex gets two cut vertices.
  const std::vector<fcase> cases = {
      {"0.5 % apart: one chart", tess_test::planar_grid(1, 1), 0.005, {0, 0}, 4, {2, 2}, 1},
      {"2 % apart: two charts", tess_test::planar_grid(1, 1), 0.02, {0, -1}, 6, {2, 2}, 2},
      {"flag 1 is left out", tess_test::planar_grid(1, 1), 0.0, {0, 1}, 3, {2, 1}, 1},
      {"closed fan of 5", fan(5).mesh(), 0.0, std::vector<char>(5, 0), 7, std::vector<char>(5, 2), 2},
      {"closed fan of 6", fan(6).mesh(), 0.0, std::vector<char>(6, 0), 8, std::vector<char>(6, 2), 2},
  };
  for (const fcase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.mesh);
    const size_t nf = c.mesh->faces_num;
    std::vector<double> local = corner_positions(*c.mesh);
    // Entries 6, 8 and 10 are the u values of face 1's three corners.
    for (size_t j = 0; j < 3; ++j) local[6 + 2 * j] += c.shift * M;
    std::vector<char> flags = c.flags;
    // Unless the call clears params first, the size check below fails.
    std::vector<double> params = {9, 9};  // emptied first
    idmat cut_faces(3, long(nf));
    // 99 marks corners the call must leave alone; only faces flagged 1 keep it.
    for (size_t i = 0; i < 3 * nf; ++i) cut_faces(i) = 99;
    ASSERT_EQ(mo::construct_flat_region_param(*c.mesh, local, flags, params, cut_faces), 0);
    EXPECT_EQ(params.size(), 2 * c.nc);
    EXPECT_EQ(flags, c.flags_after);
    std::map<size_t, std::set<size_t>> copies;
    for (size_t f = 0; f < nf; ++f) {
      if (c.flags[f] == 1) {
        for (size_t j = 0; j < 3; ++j) EXPECT_EQ(cut_faces(3 * f + j), 99u);
        continue;
      }
      for (size_t j = 0; j < 3; ++j) {
        const size_t id = cut_faces(3 * f + j);
        ASSERT_LT(id, c.nc);
        // Gathers the distinct cut vertex ids each mesh vertex received; the largest set is
        // compared with most_copies.
        copies[(*c.mesh->faces)(3 * f + j)].insert(id);
        // A joined corner keeps the parameters of the face that placed it,
        // within the 1 % tolerance.
        EXPECT_NEAR(params[2 * id], local[6 * f + 2 * j], 0.01 * M);
        EXPECT_EQ(params[2 * id + 1], local[6 * f + 2 * j + 1]);
      }
    }
    size_t most = 0;
    for (const auto& v : copies) most = std::max(most, v.second.size());
    EXPECT_EQ(most, c.most_copies);
  }
}

// A strip of three squares (faces in chain order 1 0 3 2 5 4) with an exact
// parameterisation; seeds 1 (energy 3) and 4 (energy 1) hold cut vertices
// 0..2 and 3..5.
struct sing_run {
  std::shared_ptr<tri_mesh> mesh = tess_test::planar_grid(3, 1);
  param_run exact;
  idmat J, face_rot, cut_faces;
  mo::vert_face_align vf_ref;
  dmat duv, energy;
  std::vector<size_t> ref_halfedges;
  std::vector<char> flags;
  std::vector<double> params;
  tess_test::captured log;

  sing_run()
  {
    tess_test::lcg rng(1);
    exact = exact_planar(mesh, 0.5, std::vector<size_t>(mesh->faces_num, 0), false, rng);
    std::vector<char> edge_type, vert_type;
    tess_test::capture([&] {
      // Fills J, vf_ref, duv and ref_halfedges, which construct_sing_region_param reads.
      EXPECT_EQ(mo::cal_base_data({}, *mesh, exact.features, exact.frames, edge_type, vert_type, J, vf_ref), 0);
      EXPECT_EQ(mo::build_edges_duv(*mesh, J, edge_type, exact.frames, duv, ref_halfedges), 0);
    });
    const size_t nf = mesh->faces_num;
    energy = dmat(long(nf), 1);
    // Non-seed faces get 10, so the seeds' energies 3 and 1 decide which seed grows first.
    for (long f = 0; f < long(nf); ++f) energy(f) = 10.0;
    energy(1) = 3.0;
    energy(4) = 1.0;
    face_rot = idmat(long(nf), 1);
    flags.assign(nf, 0);
    cut_faces = idmat(3, long(nf));
    // Seed 1 comes first, so its corners get ids 0..2 and seed 4's get 3..5; params.size() / 2 is
    // always the next free id.
    for (size_t seed : {1, 4}) {
      flags[seed] = 2;
      for (size_t j = 0; j < 3; ++j) {
        cut_faces(3 * seed + j) = params.size() / 2;
        const size_t v = (*mesh->faces)(3 * seed + j);
        params.push_back(exact.uv(0, v));
        params.push_back(exact.uv(1, v));
      }
    }
  }
  int run(const std::unordered_set<size_t>& seeds)
  {
    log = tess_test::capture([&] {
      return mo::construct_sing_region_param(*mesh, exact.uv, vf_ref, J, duv, ref_halfedges, energy, face_rot, seeds,
                                             flags, params, cut_faces);
    });
    return log.code;
  }
};

TEST(SingRegionParam, GrowsFromTheSmallestEnergy)
{
  sing_run r;
  ASSERT_EQ(r.run({1, 4}), 0) << r.log.err;
  EXPECT_EQ(r.log.out, "-- cut verts number: 10\n");
  // Every face that was 0 is now 3; the seeds stay 2.
  EXPECT_EQ(r.flags, std::vector<char>({3, 2, 3, 3, 2, 3}));
  // Seed 4 goes first: its neighbour 5 gets cut vertex 6, then seed 1's
  // neighbour 0 gets 7.
  std::set<size_t> five(&r.cut_faces(15), &r.cut_faces(15) + 3), zero(&r.cut_faces(0), &r.cut_faces(0) + 3);
  EXPECT_EQ(five.count(6), 1u);
  EXPECT_EQ(zero.count(7), 1u);
  // All 18 corners must map to cut vertices whose params equal the exact uv of their mesh vertex.
  for (size_t i = 0; i < 18; ++i) {
    const size_t v = (*r.mesh->faces)(i), c = r.cut_faces(i);
    EXPECT_NEAR(r.params[2 * c], r.exact.uv(0, v), 1e-9) << i;
    EXPECT_NEAR(r.params[2 * c + 1], r.exact.uv(1, v), 1e-9) << i;
  }
}

TEST(SingRegionParam, NeverEntersBuiltFaces)
{
  sing_run r;
  for (size_t j = 0; j < 3; ++j) r.cut_faces(j) = 99;
  r.flags[0] = 2;  // between seed 1 and face 3
  r.flags[2] = 3;
  ASSERT_EQ(r.run({1, 4}), 0) << r.log.err;
  // Face 3 is reachable only through faces 0 and 2, both already marked, so it stays 0; face 5
  // grows from seed 4 and adds one cut vertex, giving 7.
  EXPECT_EQ(r.flags, std::vector<char>({2, 2, 3, 0, 2, 3}));
  for (size_t j = 0; j < 3; ++j) EXPECT_EQ(r.cut_faces(j), 99u);
  EXPECT_EQ(r.log.out, "-- cut verts number: 7\n");
}

TEST(SingRegionParam, NoSeed)
{
  sing_run r;
  EXPECT_EQ(r.run({}), 1);
  EXPECT_EQ(r.log.err, "-- [ ERROR ] There is no face in flat regions.\n");
  // The failure leaves the twelve seed numbers in params.
  EXPECT_EQ(r.params.size(), 12u);
}

}  // namespace
