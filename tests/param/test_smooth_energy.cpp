/*
 * Builds the exact field of a small planar grid, moves one vertex's u off it, and checks where six
 * smooth energies come out non-zero. Base data from cal_base_data (J, vf_ref) feeds the edge and
 * half-edge difference builders, whose results feed the rotation builders. psi is taken from the
 * moved chart, and each energy reads psi with one of those rotations. Each energy must exceed 1e-6
 * on the elements touching the moved vertex and stay below 1e-20 everywhere else.
 */
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "param/global_mst_param.hpp"
#include "psi/msc_rot.hpp"
#include "psi/psi_encoding.hpp"
#include "tests/param/param_fixtures.hpp"

namespace {

using namespace param_test;
namespace mo = tolv::morse;

// Energies of the exact field of a planar grid with one vertex moved off it
// are zero except on the elements that touch that vertex.
TEST(SmoothEnergies, NonZeroExactlyAroundAMovedVertex)
{
  tess_test::lcg rng(1);
  auto mesh = tess_test::planar_grid(4, 4, 0.25);
  param_run r = exact_planar(mesh, 1.0, std::vector<size_t>(mesh->faces_num, 0), false, rng);
  const size_t moved = 6;  // vertex (1, 1), where every component of psi changes with u
  // Only vertex 6 now disagrees with the exact field, so only elements incident to it can carry
  // energy.
  r.uv(0, moved) += 0.1;

  // Silences the builders' logging until stop() below.
  tess_test::output_capture quiet;
  std::vector<char> edge_type, vert_type;
  idmat J;
  mo::vert_face_align vf_ref;
  // J and vf_ref filled here are read by every builder that follows, so this call must come first.
  ASSERT_EQ(mo::cal_base_data({}, *mesh, r.features, r.frames, edge_type, vert_type, J, vf_ref), 0);
  dmat duv, hedge_duv, hedge_rot, edge_rot, psi(4, long(mesh->verts_num));
  std::vector<size_t> ref;
  ASSERT_EQ(mo::build_edges_duv(*mesh, J, edge_type, r.frames, duv, ref), 0);
  ASSERT_EQ(mo::build_half_edges_duv(*mesh, edge_type, r.frames, hedge_duv), 0);
  ASSERT_EQ(mo::build_half_edges_rot(*mesh, hedge_duv, vf_ref, hedge_rot), 0);
  // edge_rot needs duv and ref from build_edges_duv, just as hedge_rot needs hedge_duv, which
  // fixes the order of these calls.
  ASSERT_EQ(mo::build_edges_rot(*mesh, duv, ref, vf_ref, edge_rot), 0);
  ASSERT_EQ(mo::multi_uv_to_psi(r.uv, psi), 0);

  // ee_from_he is laid out as one row by edges_num columns, unlike the other tables.
  dmat he, he10, ee, fe, fe_edges, ee_from_he;
  ASSERT_EQ(mo::cal_half_edge_smooth_energy(*mesh, hedge_rot, psi, he), 0);
  ASSERT_EQ(mo::cal_half_edge_smooth_energy_SIG10(*mesh, hedge_rot, psi, he10), 0);
  ASSERT_EQ(mo::cal_edge_smooth_energy(*mesh, edge_rot, psi, ee), 0);
  ASSERT_EQ(mo::cal_face_smooth_energy_with_hedge(*mesh, he, fe), 0);
  ASSERT_EQ(mo::cal_face_smooth_energy(*mesh, edge_rot, psi, fe_edges), 0);
  ASSERT_EQ(mo::cal_edge_smooth_energy_with_hedge(*mesh, he, ee_from_he), 0);
  quiet.stop();

  const auto& target = mesh->halfedge_target;
  // Half-edges 2e and 2e+1 make up edge e, so the edge touches the moved vertex when either target
  // is it.
  auto edge_touches = [&](size_t e) { return target[2 * e] == moved || target[2 * e + 1] == moved; };
  auto face_touches = [&](size_t f) {
    for (size_t j = 0; j < 3; ++j)
      if ((*mesh->faces)(3 * f + j) == moved) return true;
    return false;
  };
  struct ecase {
    const char* name;
    const dmat* values;
    long rows, cols;
    std::function<bool(size_t)> touches;
    // False for the wave-based row: it sees psi's first component only, which
    // is 0 wherever v = 1/2.
    bool every_touching;
  } cases[] = {
      {"half-edge", &he, long(mesh->halfedges_num), 1, [&](size_t h) { return edge_touches(h >> 1); }, true},
      {"wave-based half-edge", &he10, long(mesh->halfedges_num), 1, [&](size_t h) { return edge_touches(h >> 1); },
       false},
      {"edge", &ee, long(mesh->edges_num), 1, edge_touches, true},
      {"face from half-edges", &fe, long(mesh->faces_num), 1, face_touches, true},
      {"face from edges", &fe_edges, long(mesh->faces_num), 1,
       [&](size_t f) {
         idmat edges;
         mesh->face_adj_edges(f, edges);
         for (long i = 0; i < edges.size(); ++i)
           if (edge_touches(edges(i))) return true;
         return false;
       },
       true},
      {"edge from half-edges", &ee_from_he, 1, long(mesh->edges_num), edge_touches, true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.values->rows(), c.rows) << c.name;
    ASSERT_EQ(c.values->cols(), c.cols) << c.name;
    double largest_touching = 0;
    for (long i = 0; i < c.values->size(); ++i) {
      // Boundary half-edges have weight 0.
      const bool faceless = c.values == &he || c.values == &he10 ? mesh->halfedge_face[i] == size_t(-1) : false;
      const double x = (*c.values)(i);
      if (c.touches(size_t(i)) && !faceless) {
        largest_touching = std::max(largest_touching, x);
        if (c.every_touching) {
          EXPECT_GT(x, 1e-6) << c.name << " " << i;
        }
      } else {
        // Away from the moved vertex the exact field gives no energy, so any value above rounding
        // fails.
        EXPECT_LT(x, 1e-20) << c.name << " " << i;
      }
    }
    // The wave-based row skips the per-element check, but it still needs some touching element to
    // be non-zero.
    EXPECT_GT(largest_touching, 1e-6) << c.name;
  }
}

}  // namespace
