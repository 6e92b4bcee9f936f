#pragma once
// Reading back what a run reports on itself (the "summary key=value" lines,
// the JSON report, the VTK quality file) and comparing it with the test
// support's own checks of the quad mesh it wrote.
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geometry/mesh_calculate.hpp"
#include "geometry/mesh_quality.hpp"
#include "mesh/read_feature.hpp"
#include "tests/post/pipeline_fixtures.hpp"
#include "tests/support/quad_check.hpp"

namespace summary_test {

using pipeline_test::dmat;
using pipeline_test::idmat;

// key -> value of the "summary k=v k=v" lines of a run's output.
inline std::map<std::string, std::string> summary_of(const std::string& out)
{
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("summary ", 0) != 0) continue;
    std::istringstream words(line.substr(8));
    std::string word;
    while (words >> word) {
      const size_t eq = word.find('=');
      if (eq != std::string::npos) values[word.substr(0, eq)] = word.substr(eq + 1);
    }
  }
  return values;
}

inline double number(const std::map<std::string, std::string>& s, const std::string& key)
{
  const auto it = s.find(key);
  if (it == s.end()) {
    ADD_FAILURE() << "no summary key " << key;
    return NAN;
  }
  return std::stod(it->second);
}

// The JSON report parsed; every summary key holds the printed value (a number
// that is not finite is null there).
inline void expect_json_matches(const std::string& path, const std::map<std::string, std::string>& summary)
{
  boost::property_tree::ptree json;
  try {
    boost::property_tree::read_json(path, json);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the report does not parse: " << e.what();
    return;
  }
  EXPECT_EQ(json.size(), summary.size());
  for (const auto& kv : summary) {
    SCOPED_TRACE(kv.first);
    const std::string expected = (kv.second == "inf" || kv.second == "nan") ? "null" : kv.second;
    EXPECT_EQ(json.get<std::string>(kv.first, "<missing>"), expected);
  }
}

// A legacy VTK unstructured grid as the programs write it: points, cells and
// named scalar blocks of cell and point data.
struct vtk_file {
  std::string error;
  size_t points = 0;
  std::vector<std::vector<size_t>> cells;
  std::map<std::string, std::vector<double>> cell_data, point_data;
};

inline vtk_file read_vtk(const std::string& path)
{
  vtk_file v;
  std::ifstream in(path);
  std::string word;
  std::map<std::string, std::vector<double>>* data = nullptr;
  size_t data_count = 0;
  if (!in) v.error = "cannot open " + path;
  while (v.error.empty() && in >> word) {
    if (word == "POINTS") {
      std::string type;
      in >> v.points >> type;
      double x;
      for (size_t i = 0; i < 3 * v.points; ++i) in >> x;
    } else if (word == "CELLS") {
      size_t n = 0, total = 0;
      in >> n >> total;
      for (size_t i = 0; i < n; ++i) {
        size_t k = 0;
        in >> k;
        std::vector<size_t> ids(k);
        for (size_t& id : ids) in >> id;
        v.cells.push_back(ids);
      }
    } else if (word == "CELL_DATA" || word == "POINT_DATA") {
      in >> data_count;
      data = word == "CELL_DATA" ? &v.cell_data : &v.point_data;
    } else if (word == "SCALARS") {
      std::string name, type, lookup, table;
      in >> name >> type >> lookup >> table;
      if (data == nullptr || lookup != "LOOKUP_TABLE") {
        v.error = "SCALARS " + name + " outside a data block";
        break;
      }
      std::vector<double>& values = (*data)[name];
      double x;
      for (size_t i = 0; i < data_count && in >> x; ++i) values.push_back(x);
    }
  }
  if (v.error.empty() && in.bad()) v.error = "read error in " + path;
  return v;
}

// The VTK file holds the quads, their scaled Jacobian (one value per quad)
// and the vertex valences.
inline void expect_vtk_matches(const std::string& path, const dmat& V, const pelmora::matrix::matrix<unsigned long>& Q)
{
  const vtk_file v = read_vtk(path);
  ASSERT_EQ(v.error, "");
  const size_t quads = static_cast<size_t>(Q.size()) / 4;
  EXPECT_EQ(v.points, static_cast<size_t>(V.size()) / 3);
  ASSERT_EQ(v.cells.size(), quads);
  for (size_t q = 0; q < quads; ++q)
    for (size_t k = 0; k < 4; ++k) ASSERT_EQ(v.cells[q].at(k), Q(4 * q + k)) << "quad " << q;
  std::vector<double> sj;
  tolv::mesh::cal_quad_mesh_sj(V, Q, sj);
  const auto& written =
      v.cell_data.count("scaled_jacobian") ? v.cell_data.at("scaled_jacobian") : std::vector<double>();
  ASSERT_EQ(written.size(), quads);
  // The mesh file holds 15 significant digits (OBJ) or 10 (OFF): the scaled
  // Jacobians of what was read differ from the written ones in the last digits.
  for (size_t q = 0; q < quads; ++q) EXPECT_NEAR(written[q], sj[q], 1e-6) << "quad " << q;
  const auto& valence = v.point_data.count("valence") ? v.point_data.at("valence") : std::vector<double>();
  ASSERT_EQ(valence.size(), v.points);
  std::vector<double> uses(v.points, 0.0);
  for (long i = 0; i < Q.size(); ++i) uses[Q(i)] += 1;
  EXPECT_EQ(valence, uses);
}

// Interior singular vertices of the input field, a half turn counting twice.
inline size_t weighted_singular_count(const pipeline_test::input_mesh& in)
{
  const idmat types = tess_test::singular_types(*in.mesh, in.ff);
  size_t n = 0;
  for (long v = 0; v < types.size(); ++v) n += types(v) == 2 ? 2 : types(v) != 0 ? 1 : 0;
  return n;
}

// Feature and boundary edges (2 ids each) of a face list with k corners, with
// the given feature edges added.
inline idmat lines_of(const idmat& faces, size_t k, const idmat& feature)
{
  std::map<std::pair<size_t, size_t>, int> count;
  for (long f = 0; f < faces.size() / static_cast<long>(k); ++f)
    for (size_t j = 0; j < k; ++j) {
      const size_t a = faces(k * f + j), b = faces(k * f + (j + 1) % k);
      ++count[{std::min(a, b), std::max(a, b)}];
    }
  std::vector<std::pair<size_t, size_t>> edges;
  for (const auto& e : count)
    if (e.second == 1) edges.push_back(e.first);
  for (long i = 0; i + 1 < feature.size(); i += 2)
    if (feature(i) != feature(i + 1))
      edges.emplace_back(std::min(feature(i), feature(i + 1)), std::max(feature(i), feature(i + 1)));
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  idmat E(2, static_cast<long>(edges.size()));
  for (size_t i = 0; i < edges.size(); ++i) {
    E(0, static_cast<long>(i)) = edges[i].first;
    E(1, static_cast<long>(i)) = edges[i].second;
  }
  return E;
}

// Input feature and boundary lines as the summary counts them: chains of
// line edges joined at vertices of exactly two line edges. A chain is kept
// when every one of its edges (ends and three inner points) lies within
// tolerance of the output's lines. Brute force over the segment pairs.
struct line_count {
  size_t lines = 0, kept = 0;
};

inline line_count count_kept_lines(const dmat& in_verts, const idmat& in_lines, const tess_test::segment_set& out,
                                   double tolerance)
{
  const size_t n = static_cast<size_t>(in_lines.size()) / 2;
  std::map<size_t, std::vector<size_t>> at;  // vertex -> line edges
  for (size_t e = 0; e < n; ++e)
    for (size_t k = 0; k < 2; ++k) at[in_lines(2 * e + k)].push_back(e);
  std::vector<size_t> chain(n, n);
  line_count c;
  for (size_t e = 0; e < n; ++e) {
    if (chain[e] != n) continue;
    const size_t id = c.lines++;
    std::vector<size_t> todo = {e};
    chain[e] = id;
    bool kept = true;
    while (!todo.empty()) {
      const size_t x = todo.back();
      todo.pop_back();
      tess_test::segment_set one;
      for (size_t k = 0; k < 2; ++k) {
        const size_t v = in_lines(2 * x + k);
        one.ends.insert(one.ends.end(), {in_verts(3 * v), in_verts(3 * v + 1), in_verts(3 * v + 2)});
      }
      if (!(tess_test::directed_segment_distance(one, out, 4) <= tolerance)) kept = false;
      for (size_t k = 0; k < 2; ++k) {
        const std::vector<size_t>& next = at[in_lines(2 * x + k)];
        if (next.size() != 2) continue;
        for (size_t y : next)
          if (chain[y] == n) {
            chain[y] = id;
            todo.push_back(y);
          }
      }
    }
    if (kept) ++c.kept;
  }
  return c;
}

// 0.005 x the bounding-box diagonal of a 3n-value vertex list.
inline double feature_tolerance_of(const dmat& verts)
{
  double d2 = 0;
  for (size_t k = 0; k < 3; ++k) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (long i = static_cast<long>(k); i < verts.size(); i += 3) {
      lo = std::min(lo, verts(i));
      hi = std::max(hi, verts(i));
    }
    if (hi >= lo) d2 += (hi - lo) * (hi - lo);
  }
  return 0.005 * std::sqrt(d2);
}

// The summary printed by a run equals what the test support measures on the
// quad mesh it wrote (out_quad and its feature lines) and on its input.
inline void expect_summary_matches(const std::map<std::string, std::string>& s, const std::string& out_quad,
                                   const pipeline_test::input_mesh& in)
{
  dmat V;
  pelmora::matrix::matrix<unsigned long> Q;
  const tess_test::quad_mesh_report r = tess_test::check_quad_mesh_file(out_quad, &V, &Q);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(number(s, "quads"), r.quads);
  EXPECT_EQ(number(s, "vertices"), r.verts);
  EXPECT_EQ(number(s, "chi"), r.chi);
  EXPECT_EQ(number(s, "boundary_loops"), r.boundary_loops);
  EXPECT_EQ(number(s, "input_chi"), in.chi);
  EXPECT_EQ(number(s, "input_boundary_loops"), in.boundary_loops);
  EXPECT_NEAR(number(s, "sj_min"), r.sj_min, 1e-5 * (1 + std::fabs(r.sj_min)));
  EXPECT_NEAR(number(s, "sj_mean"), r.sj_avg, 1e-5 * (1 + std::fabs(r.sj_avg)));
  EXPECT_EQ(number(s, "sj_nonpositive"), r.inverted);
  EXPECT_EQ(number(s, "irregular_vertices"), r.irregular_interior);
  EXPECT_EQ(number(s, "field_singular_vertices"), weighted_singular_count(in));
  EXPECT_EQ(number(s, "field_far_from_smooth"),
            4.0 * (double(weighted_singular_count(in)) - (in.boundary_loops == 0 ? 4.0 * std::abs(in.chi) : 0.0)) >
                    double(in.mesh->verts_num)
                ? 1
                : 0);

  // Largest distance between the input's feature and boundary lines and the
  // output's (its .fl file and its boundary), either way.
  idmat QL;
  std::ifstream fl_file(out_quad + ".fl");
  ASSERT_TRUE(fl_file.good());
  ASSERT_EQ(tolv::surf_feature::read_feature_lines(out_quad + ".fl", QL), 0);
  idmat Qs(4, static_cast<long>(r.quads));
  for (long i = 0; i < Q.size(); ++i) Qs(i) = Q(i);
  const tess_test::segment_set out = tess_test::feature_segments(V, lines_of(Qs, 4, QL));
  const idmat in_lines = lines_of(*in.mesh->faces, 3, in.fl);
  const tess_test::segment_set input = tess_test::feature_segments(*in.mesh->verts, in_lines);
  const double expected = tess_test::feature_line_distance(out, input).symmetric;
  if (std::isfinite(expected))
    EXPECT_NEAR(number(s, "feature_distance"), expected, 1e-5 * expected + 1e-12);
  else
    EXPECT_FALSE(std::isfinite(number(s, "feature_distance")));
  const double tolerance = feature_tolerance_of(*in.mesh->verts);
  EXPECT_NEAR(number(s, "feature_tolerance"), tolerance, 1e-5 * tolerance);
  const line_count lines = count_kept_lines(*in.mesh->verts, in_lines, out, tolerance);
  EXPECT_EQ(number(s, "feature_lines"), lines.lines);
  EXPECT_EQ(number(s, "feature_lines_kept"), lines.kept);
  EXPECT_GT(number(s, "peak_memory_mb"), 0);
  EXPECT_GT(number(s, "total_seconds"), 0);
  const double flagged = number(s, "flagged_face_share"), region = number(s, "singular_region_share");
  EXPECT_TRUE(flagged >= 0 && flagged <= 1) << flagged;
  EXPECT_TRUE(region >= 0 && region <= 1.000001) << region;
}

}  // namespace summary_test
