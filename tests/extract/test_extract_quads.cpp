// Quads of the regular region, end to end through quad_ext::run.
#include <gtest/gtest.h>

#include "tests/support/extract_kit.hpp"

using namespace extract_test;

namespace {

struct run_result {
  int code;
  std::vector<quad_key> quads;
  std::vector<size_t> quad_bf, inner_bound_ports, path_ends;
  std::vector<std::vector<tolv::morse::edge_point>> paths;
};

run_result run_case(const extract_case& c)
{
  boost::property_tree::ptree pt;
  auto qe = make_extractor(c, pt);
  run_result r;
  r.code = qe.run();
  r.quads = canonical_quads(qe.qv_coords, qe.quads);
  r.quad_bf = qe.quad_bf;
  r.inner_bound_ports = qe.inner_bound_ports;
  if (r.code == 0) {
    EXPECT_EQ(qe.get_inner_bound_paths(r.path_ends, r.paths), 0);
  }
  return r;
}

}  // namespace

// Grids whose charts are exact: every cell of side h is one quad, whatever
// the per-face turns and shifts and however the faces cut the cells.
TEST(ExtractQuads, ExactPlanarGrids)
{
  const size_t n = 3;
  const double h = 1.0;
  struct grid {
    const char* name;
    size_t cells;   // cells per side of the triangle grid
    charts mode;
  } grids[] = {
      {"side h/3, plain", 3 * n, charts::plain},
      {"side h/3, turned", 3 * n, charts::turned},
      {"side h/4, turned and shifted", 4 * n, charts::shifted},
      {"side h, one diagonal per cell, turned and shifted", n, charts::shifted},
  };
  for (const grid& g : grids) {
    SCOPED_TRACE(g.name);
    const extract_case c = planar_case(g.cells, g.cells, h * n / g.cells, h, g.mode);
    const run_result r = run_case(c);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.quads, grid_quads(n, n, h));
    EXPECT_EQ(r.quad_bf.size(), 2 * 4 * n);
    EXPECT_TRUE(r.inner_bound_ports.empty());
    EXPECT_TRUE(r.paths.empty());
  }
}
