/*
 * Checks get_fl_bound_info, which types mesh edges as boundary 'b', feature 'f' or path 'p',
 * collects the vertices on typed edges, and adds corners where a line ends, meets the boundary or
 * changes type. Each table row gives a mesh, the feature and path vertex pairs and any corners
 * known beforehand, then the expected status, maps and stderr text. Every row runs twice with
 * fresh outputs, once with the feature pairs as a 2 x n matrix and once as a flat list, so both
 * overloads must agree row by row. The maps are compared only when the call succeeds.
 */
#include "refine/get_fl_bound_info.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/refine/refine_fixtures.hpp"
#include "tests/support/capture.hpp"

namespace {

using namespace tolv::morse;
using tolv::idmat;
using tolv::tri_mesh;

// The octahedron: vertices 0..3 on the equator, 4 above, 5 below.
std::shared_ptr<tri_mesh> octahedron()
{
  const std::vector<double> v = {1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
  // Every face is wound to face outward, so each edge is used once in each direction and the mesh
  // is closed; 0 and 2 are opposite on the equator and 4 and 5 are the poles, so neither pair is
  // an edge.
  const std::vector<size_t> f = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4, 1, 0, 5, 2, 1, 5, 3, 2, 5, 0, 3, 5};
  return tolv::mesh::create_mesh_with_vec<tri_mesh>(v, f, 3);
}

edge_type_map boundary_of_grid2()
{
  // Ids j * 3 + i of the 2 x 2 grid.
  edge_type_map m;
  // Vertex 4, the centre, lies on none of these rim edges, which is why rim below lists every id
  // but 4.
  for (auto p : {vert_pair{0, 1}, {1, 2}, {2, 5}, {5, 8}, {7, 8}, {6, 7}, {3, 6}, {0, 3}}) m[p] = 'b';
  return m;
}

TEST(FeatureBoundaryInfo, Table)
{
  const auto grid = refine_test::grid(2).mesh();
  const auto closed = octahedron();
  const vert_set rim = {0, 1, 2, 3, 5, 6, 7, 8};
  struct row {
    const char* what;
    const tri_mesh* mesh;
    std::vector<size_t> features, paths;
    vert_set corners_before;
    int status;
    edge_type_map types;
    vert_set feature_verts, corners;
    std::string warning;
  };
  // Takes m by value, so each row gets its own copy of the base map with the extra types laid over
  // it.
  auto with = [](edge_type_map m, const std::vector<std::pair<vert_pair, char>>& extra) {
    for (const auto& e : extra) m[e.first] = e.second;
    return m;
  };
  const std::vector<row> rows = {
      {"closed mesh, nothing typed", closed.get(), {}, {}, {}, 0, {}, {}, {}, ""},
      {"boundary alone: no vertex between two boundary edges is a corner",
       grid.get(),
       {},
       {},
       {},
       0,
       boundary_of_grid2(),
       rim,
       {},
       ""},
      {"a feature edge on the boundary is 'b'", grid.get(), {1, 0}, {}, {}, 0, boundary_of_grid2(), rim, {}, ""},
      {"an open line's inner end and a line meeting the boundary are corners",
       grid.get(),
       {1, 4, 4, 1},
       {},
       {},
       0,
       with(boundary_of_grid2(), {{{1, 4}, 'f'}}),
       {0, 1, 2, 3, 4, 5, 6, 7, 8},
       {1, 4},
       ""},
      {"two typed edges of different types make a corner",
       closed.get(),
       {4, 0},
       {0, 5},
       {},
       0,
       {{{0, 4}, 'f'}, {{0, 5}, 'p'}},
       {0, 4, 5},
       {0, 4, 5},
       ""},
      {"a path edge that is a feature edge stays 'f'; a closed loop has no corners",
       closed.get(),
       {0, 1, 1, 2, 2, 3},
       {3, 0, 2, 1},
       {},
       0,
       {{{0, 1}, 'f'}, {{1, 2}, 'f'}, {{2, 3}, 'f'}, {{0, 3}, 'p'}},
       {0, 1, 2, 3},
       {0, 3},
       ""},
      {"a feature loop of one type has no corners; corners given stay",
       closed.get(),
       {0, 1, 1, 2, 2, 3, 3, 0},
       {},
       {5},
       0,
       {{{0, 1}, 'f'}, {{1, 2}, 'f'}, {{2, 3}, 'f'}, {{0, 3}, 'f'}},
       {0, 1, 2, 3},
       {5},
       ""},
      {"a feature pair that is not an edge is skipped",
       closed.get(),
       {0, 2, 0, 99},
       {},
       {},
       0,
       {},
       {},
       {},
       "-- [ WARNING ] can not find the related edge index, the feature line may be not right. vid: 0, 2\n"},
      {"a path pair that is not an edge fails",
       closed.get(),
       {},
       {4, 5},
       {},
       1,
       {},
       {},
       {},
       "-- [ ERROR ] one path edge is not in the mesh.\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    idmat as_matrix(2, long(r.features.size() / 2));
    std::copy(r.features.begin(), r.features.end(), as_matrix.data());
    for (int form = 0; form < 2; ++form) {
      edge_type_map types;
      // corners starts from the row's given corners because the call adds to them, as the row that
      // keeps {5} checks.
      vert_set feature_verts, corners = r.corners_before;
      tess_test::output_capture cap;
      const int status = form == 0 ? get_fl_bound_info(*r.mesh, as_matrix, r.paths, types, feature_verts, corners)
                                   : get_fl_bound_info(*r.mesh, r.features, r.paths, types, feature_verts, corners);
      const std::string err = cap.err();
      EXPECT_EQ(status, r.status);
      // find returns 0 for an empty warning, so such rows always pass here and rely on the next
      // check to demand an empty stderr.
      EXPECT_NE(err.find(r.warning), std::string::npos) << err;
      if (r.warning.empty()) {
        EXPECT_EQ(err, "");
      }
      if (status != 0) continue;
      EXPECT_EQ(types, r.types);
      EXPECT_EQ(feature_verts, r.feature_verts);
      EXPECT_EQ(corners, r.corners);
    }
  }
}

}  // namespace
