#pragma once
// Running the program "pipeline" through the executable on a mesh and its
// frame field, and the checks every run must pass.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/vec3.hpp"
#include "psi/build_psi_simple.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/quad_check.hpp"
#include "tests/support/test_support.hpp"

namespace pipeline_test {

using tolv::dmat;
using tolv::idmat;

// An input as the pipeline reads it, with what a run must keep and the scale
// that puts quad edges about three triangle edges apart.
struct input_mesh {
  std::shared_ptr<tolv::tri_mesh> mesh;
  idmat fl;
  dmat ff;  // as stored: not scaled
  int chi = 0, boundary_loops = 0;
  double scale = 0;  // 3 x mean edge length / mean frame length
  std::string error;
};

inline input_mesh load_input(const std::string& mesh_file, const std::string& ff_file, const std::string& fl_file = "")
{
  input_mesh in;
  boost::property_tree::ptree pt;
  pt.put("in_mesh.value", mesh_file);
  pt.put("in_ff.value", ff_file);
  if (!fl_file.empty()) pt.put("in_fl.value", fl_file);
  const tess_test::captured log =
      tess_test::capture([&] { return tolv::morse::prepare_init_data(pt, in.mesh, in.fl, in.ff); });
  if (log.code != 0) {
    in.error = "cannot load " + mesh_file + ": " + log.err;
    return in;
  }
  const tolv::tri_mesh& m = *in.mesh;
  tolv::mesh::cal_mesh_Euler_charac(*m.faces, in.chi, in.boundary_loops);
  std::set<std::pair<size_t, size_t>> edges;
  double edge_sum = 0;
  for (size_t f = 0; f < m.faces_num; ++f)
    for (size_t k = 0; k < 3; ++k) {
      size_t a = (*m.faces)(3 * f + k), b = (*m.faces)(3 * f + (k + 1) % 3);
      if (a > b) std::swap(a, b);
      if (!edges.insert({a, b}).second) continue;
      double d2 = 0;
      for (size_t c = 0; c < 3; ++c) d2 += std::pow((*m.verts)(3 * a + c) - (*m.verts)(3 * b + c), 2);
      edge_sum += std::sqrt(d2);
    }
  double frame_sum = 0;
  for (size_t f = 0; f < m.faces_num; ++f)
    for (size_t d = 0; d < 2; ++d)
      frame_sum +=
          std::sqrt(std::pow(in.ff(3 * d, f), 2) + std::pow(in.ff(3 * d + 1, f), 2) + std::pow(in.ff(3 * d + 2, f), 2));
  in.scale = 3 * (edge_sum / static_cast<double>(edges.size())) / (frame_sum / (2.0 * m.faces_num));
  return in;
}

inline std::string scale_text(double scale)
{
  std::ostringstream s;
  s.precision(17);
  s << scale;
  return s.str();
}

struct pipeline_run {
  tess_test::command_result result;
  tess_test::quad_mesh_report report;
  dmat V;
  pelmora::matrix::matrix<unsigned long> Q;
  // The run's "-- time of <stage>" and SR share lines.
  std::string stage_lines() const
  {
    std::istringstream in(result.out);
    std::string line, lines;
    while (std::getline(in, line))
      if (line.rfind("-- time of", 0) == 0 || line.rfind("  SR area Percentage", 0) == 0) lines += line + "\n";
    return lines;
  }
};

// Runs "tessaline prog=pipeline" with the given name=value arguments and
// checks the written quad mesh when it exits 0.
inline pipeline_run run_pipeline(const std::vector<std::string>& args, const std::string& out_quad)
{
  pipeline_run r;
  std::vector<std::string> all = {"prog=pipeline", "out_quad=" + out_quad};
  all.insert(all.end(), args.begin(), args.end());
  r.result = tess_test::run_command(tess_test::build_path("shell/tessaline"), all);
  if (r.result.status == 0) r.report = tess_test::check_quad_mesh_file(out_quad, &r.V, &r.Q);
  return r;
}

// The pipeline on a bundled CAD part (tests/data/cad/<part>) with its feature
// lines, quad edges about k triangle edges long, and the options in `more`;
// the input as loaded comes back in `in` (nothing runs when it does not
// load).
inline pipeline_run run_bundled_part(const std::string& part, double k, const std::string& out_quad, input_mesh& in,
                                     const std::vector<std::string>& more = {})
{
  const std::string base = tess_test::test_data("cad/" + part);
  in = load_input(base + ".off", base + ".ff", base + ".fl");
  if (!in.error.empty()) return {};
  std::vector<std::string> args = {"in_mesh=" + base + ".off", "in_ff=" + base + ".ff", "in_fl=" + base + ".fl",
                                   "scale=" + scale_text(in.scale * k / 3)};
  args.insert(args.end(), more.begin(), more.end());
  return run_pipeline(args, out_quad);
}

// Writes the OFF mesh `from` to `to` with every vertex moved by up to a
// tenth of its mean edge in each coordinate (a fixed sequence): a noisy copy
// of a bundled part. False when `from` does not load.
inline bool write_noisy_copy(const std::string& from, const std::string& to)
{
  pelmora::matrix::matrix<double> TV;
  pelmora::matrix::matrix<unsigned long> TF, TFS;
  if (tolv::io::mesh_reader::read(from, TV, TF, TFS) != 0) return false;
  const size_t nv = static_cast<size_t>(TV.size()) / 3, nf = static_cast<size_t>(TF.size()) / 3;
  std::set<std::pair<size_t, size_t>> edges;
  for (size_t f = 0; f < nf; ++f)
    for (size_t k = 0; k < 3; ++k) edges.insert(std::minmax(TF(3 * f + k), TF(3 * f + (k + 1) % 3)));
  double h = 0;
  for (const auto& [a, b] : edges) h += tolv::mesh::vec3::distance(TV.data() + 3 * a, TV.data() + 3 * b);
  h /= static_cast<double>(edges.size());
  std::ofstream off(to);
  off.precision(17);
  off << "OFF\n" << nv << " " << nf << " 0\n";
  for (size_t v = 0; v < nv; ++v)
    for (size_t r = 0; r < 3; ++r) {
      const double x = std::sin(12.9898 * double(v) + 78.233 * double(r) + 37.719 * 2) * 43758.5453;
      off << TV(3 * v + r) + 0.1 * h * (2 * (x - std::floor(x)) - 1) << (r == 2 ? "\n" : " ");
    }
  for (size_t f = 0; f < nf; ++f) off << "3 " << TF(3 * f) << " " << TF(3 * f + 1) << " " << TF(3 * f + 2) << "\n";
  return static_cast<bool>(off);
}

// The checks every run must pass, as one line per failed check (empty when
// all pass): exit 0 and a quad mesh with nothing unused and no hole (chi and
// boundary loops of the input).
inline std::string hard_check_failures(const pipeline_run& r, const input_mesh& in)
{
  if (r.result.status != 0) {
    const std::string& err = r.result.err;
    return "exit " + std::to_string(r.result.status) + ": " + err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
  }
  if (!r.report.error.empty()) return r.report.error + "\n";
  std::string f;
  if (r.report.quads == 0) f += "no quads\n";
  if (r.report.unused_verts != 0) f += std::to_string(r.report.unused_verts) + " unused vertices\n";
  if (r.report.chi != in.chi || r.report.boundary_loops != in.boundary_loops)
    f += "chi / loops " + std::to_string(r.report.chi) + " / " + std::to_string(r.report.boundary_loops) + ", input " +
         std::to_string(in.chi) + " / " + std::to_string(in.boundary_loops) + "\n";
  return f;
}

}  // namespace pipeline_test
