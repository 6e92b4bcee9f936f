/*
 * Gathers the figures of one model's pipeline run into two LaTeX table rows and writes them out.
 * morse2d_files reads the triangle mesh and feature lines, the quad mesh and an optional second
 * quad mesh, the frame field and optional original frames, the cut parameterisation and three run
 * logs. It returns at the first failing step with that step's code. The figures collect into a
 * row_head and one tex_row per table, and the order of the cell calls at the end fixes the column
 * order.
 */
#include "report/morse2d_report_data.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/read_feature.hpp"
#include "param/cut_mesh.hpp"
#include "platform/pelmora/options.hpp"
#include "report/extract_AME.hpp"
#include "report/frame_report.hpp"
#include "report/hausdorff_fl.hpp"
#include "report/log_readers.hpp"
#include "report/param_distortion.hpp"
#include "report/quad_info.hpp"
#include "report/quad_report.hpp"
#include "report/tex_writers.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

namespace {

// Writes a value, followed by "(second)" when there is a second one.
struct paired {
  double first, second;
  bool has_second;
};

std::ostream& operator<<(std::ostream& out, const paired& p)
{
  out << p.first;
  // Parentheses appear only when has_second is set, so a row without original frames shows single
  // values.
  if (p.has_second) out << "(" << p.second << ")";
  return out;
}

// The run without remeshing (quad2, "null": none): only its quad count,
// average scaled Jacobian and irregular count are reported, into head's
// second-run figures. 0, or the failing step's code.
int read_second_run(const std::string& model, const std::string& quad2, const std::string& out_report, row_head& head)
{
  if (quad2 == "null") return 0;
  tolv::dmat QV2;
  idmat Q2;
  if (read_quad_mesh(quad2, QV2, Q2)) return morse2d_report_code::read_second_quads;
  std::size_t nv2 = 0, ne2 = 0, non_positive2 = 0;
  double min_sj2 = -1, min_area2 = -1;
  // Only nq2, irregular2 and ave_sj2 are kept; the other figures go to locals, and this run's
  // report files go under out_report + "-noremesh".
  if (quad_report(model, QV2, Q2, out_report + "-noremesh", nv2, head.nq2, ne2, head.irregular2, min_sj2, head.ave_sj2,
                  non_positive2, min_area2))
    return morse2d_report_code::second_quad_statistics;
  return 0;
}

// The frames and, when ori_ff names a readable file, the original frames
// before curl correction (left empty otherwise). 0, or 2384 for ff.
int read_frames_with_original(const std::string& ff, const std::string& ori_ff, double scale, std::size_t faces_num,
                              tolv::dmat& frames, tolv::dmat& ori_frames)
{
  if (read_report_frames(ff, scale, faces_num, frames)) return morse2d_report_code::read_frames;
  if (ori_ff == "null" || ori_ff.empty()) {
    std::cout << "-- There is no original frame field (no curl-correction) !" << std::endl;
  } else if (read_report_frames(ori_ff, scale, faces_num, ori_frames)) {
    std::cerr << "-- [ WARNING ] can not read original frame, maybe there is no such file! " << ori_ff << std::endl;
    // A failed optional read clears ori_frames, so emptiness is the signal callers test; the run
    // goes on.
    ori_frames.resize(0, 0);
  }
  return 0;
}

// The figures read back from the three runs' logs.
struct log_figures {
  // -1 stands for a time not found, matching what get_timecost sets.
  run_time psi{-1, -1}, param{-1, -1}, tessaline{-1, -1};
  std::uint64_t iterations = 0;
  std::size_t sr_faces = 0;
  double sr_percent = 0;
};

// Reads the iteration table, the three times and the SR share from the
// logs, then prints the times. 0, or the failing step's code.
int read_log_figures(const std::string& model, const std::string& psi_log, const std::string& param_log,
                     const std::string& tessaline_log, const std::string& out_report, log_figures& logs)
{
  // The steps run in order and the first failure ends them; the times are printed only when all
  // succeed.
  if (Gauss_Newton_solver_report(model, psi_log, logs.iterations, out_report)) return morse2d_report_code::iterations;
  if (get_timecost(psi_log, logs.psi.real, logs.psi.cpu)) return morse2d_report_code::psi_time;
  if (get_timecost(param_log, logs.param.real, logs.param.cpu)) return morse2d_report_code::param_time;
  if (get_timecost(tessaline_log, logs.tessaline.real, logs.tessaline.cpu)) return morse2d_report_code::tessaline_time;
  if (get_SR_triangle_info(tessaline_log, logs.sr_faces, logs.sr_percent)) return morse2d_report_code::singular_region;
  print_run_times(logs.psi, logs.param, logs.tessaline);
  return 0;
}

// Writes the two data tables and the two model pages. 0, or the failing
// file's code.
int write_morse2d_tables(const std::string& out_report, const std::string& mesh_name, const std::string& model,
                         const std::string& full, const std::string& simple)
{
  std::cout << std::endl << FULL_TABLE_TITLE << std::endl << full << std::endl << std::endl;
  // Files are written in this order, and a failure leaves the earlier ones in place.
  if (write_data_to_tex(out_report + "_full_data.tex", FULL_TABLE_TITLE, full)) return morse2d_report_code::full_table;
  if (write_data_to_tex(out_report + "_simple_data.tex", SIMPLE_TABLE_TITLE, simple))
    return morse2d_report_code::simple_table;
  if (write_figure_and_data_to_tex(out_report + "_full.tex", mesh_name, model, FULL_TABLE_TITLE, full))
    return morse2d_report_code::full_figure;
  if (write_figure_and_data_to_tex(out_report + "_simple.tex", mesh_name, model, SIMPLE_TABLE_TITLE, simple))
    return morse2d_report_code::simple_figure;
  return 0;
}

// The options of the program morse2d_report_data.
struct morse2d_settings {
  std::string tri, mesh_name, quad, quad_fl, ori_ff, ff, fl, param;
  std::string psi_log, param_log, tessaline_log;
  double scale = 1;
  std::string quad2, out_report;
};

morse2d_settings read_morse2d_settings(const boost::property_tree::ptree& pt)
{
  morse2d_settings s;
  s.tri = pelmora::option_string(pt, "tri");
  s.mesh_name = pelmora::option_string(pt, "mesh");
  s.quad = pelmora::option_string(pt, "quad", "null");
  s.quad_fl = pelmora::option_string(pt, "quad_fl", "null");
  s.ori_ff = pelmora::option_string(pt, "ori_ff", "null");
  s.ff = pelmora::option_string(pt, "ff");
  s.fl = pelmora::option_string_or_empty(pt, "fl");
  pelmora::option_string_or_empty(pt, "RR");  // required, not used
  s.param = pelmora::option_string(pt, "param");
  s.psi_log = pelmora::option_string(pt, "psi_log");
  s.param_log = pelmora::option_string(pt, "param_log");
  s.tessaline_log = pelmora::option_string(pt, "tessaline_log");
  s.scale = pelmora::option_double(pt, "scale", 1);
  s.quad2 = pelmora::option_string(pt, "quad2", "null");
  s.out_report = pelmora::option_string(pt, "out_report");
  return s;
}

// The program morse2d_report_data on its settings.
int morse2d_files(const morse2d_settings& s)
{
  std::cout << "-- scale : " << s.scale << std::endl;
  // A missing quad mesh is rejected before the triangle mesh is read.
  if (s.quad == "null") {
    std::cerr << "-- [ ERROR ] the quad mesh is NULL." << std::endl;
    return morse2d_report_code::no_quad;
  }
  const auto mesh = tolv::mesh::create_mesh<tolv::tri_mesh>(s.tri);
  if (!mesh) {
    std::cerr << "# [ ERROR ] create mesh ERROR!" << std::endl;
    return morse2d_report_code::read_mesh;
  }
  idmat tri_fl, quad_feature;
  // A fl that names no file leaves tri_fl empty, and reassign_tri_fl still fills it with the
  // mesh's boundary edges.
  if (pelmora::names_a_file(s.fl) && tolv::surf_feature::read_feature_lines(s.fl, tri_fl))
    return morse2d_report_code::read_feature_lines;
  if (reassign_tri_fl(*mesh, tri_fl)) return morse2d_report_code::reassign_feature_lines;
  if (pelmora::names_a_file(s.quad_fl) && tolv::surf_feature::read_feature_lines(s.quad_fl, quad_feature))
    return morse2d_report_code::read_quad_feature_lines;

  // model is the LaTeX form of the mesh name used in every report; the raw name goes only to the
  // figure pages.
  const std::string model = latex_name(s.mesh_name);

  tolv::dmat QV;
  idmat Q;
  if (read_quad_mesh(s.quad, QV, Q)) return morse2d_report_code::read_quads;
  std::size_t nv = 0, nq = 0, ne = 0, irregular = 0, non_positive = 0;
  double min_sj = -1, ave_sj = -1, min_area = -1;
  if (quad_report(model, QV, Q, s.out_report, nv, nq, ne, irregular, min_sj, ave_sj, non_positive, min_area))
    return morse2d_report_code::quad_statistics;
  row_head second;
  // second stays at its defaults when quad2 is "null".
  if (const int code = read_second_run(model, s.quad2, s.out_report, second)) return code;
  std::cout << "-- Quad info (vn|fn|en): " << nv << " | " << nq << " | " << ne << std::endl;

  const double d_fl = relative_fl_distance(*mesh, tri_fl, QV, quad_feature);

  tolv::dmat frames, ori_frames;
  if (const int code = read_frames_with_original(s.ff, s.ori_ff, s.scale, mesh->faces_num, frames, ori_frames))
    return code;
  // has_ori decides whether the original frames get their own parameter report and second values
  // in the table.
  const bool has_ori = ori_frames.size() > 0;

  std::uint64_t frame_sings = 0;
  if (frame_report(*mesh, frames, tri_fl, frame_sings, s.out_report)) return morse2d_report_code::singularities;
  row_head head = make_row_head(model, *mesh, nv, nq, ne, min_sj, ave_sj, non_positive, frame_sings, irregular);
  // The row always carries second-run columns; with quad2 "null" they hold second's untouched
  // values.
  head.has_second = true;
  head.nq2 = second.nq2;
  head.ave_sj2 = second.ave_sj2;
  head.irregular2 = second.irregular2;

  tolv::dmat cut_uv;
  tolv::idmat cut_faces;
  if (read_pm_with_binary(s.param, cut_uv, cut_faces)) return morse2d_report_code::read_pm;
  // The parameterisation faces are reshaped to 3 x m when their count allows it; otherwise their
  // shape is kept.
  if (cut_faces.size() % 3 == 0) cut_faces.resize(3, cut_faces.size() / 3);

  tolv::dmat areas(static_cast<long>(mesh->faces_num), 1);
  double total_area = 0;
  // Each face area is stored and added in one step; areas then feeds param_report.
  for (std::size_t f = 0; f < mesh->faces_num; ++f) total_area += areas(f) = mesh->cal_face_area(f);

  double region_area = 0;
  if (read_SR_RR_info(s.tessaline_log, region_area)) return morse2d_report_code::region_area;
  // Guards the division below against a near-zero total.
  if (total_area < tolv::round_off_tolerance) {
    std::cout << "-- [ ERROR ] very small sum area!" << std::endl;
    return morse2d_report_code::small_area;
  }
  // total - (total - region) is region, so this is 100 region / total. Example: total 10 and
  // region 2.5 give 25.
  const double msc_ratio = 100 * (total_area - (total_area - region_area)) / total_area;

  param_quality_data q, ori_q;
  if (param_report(model, *mesh, areas, cut_uv, cut_faces, frames, s.out_report, q, ""))
    return morse2d_report_code::param_statistics;
  // The original frames are reported only when they were read, under the tag "ori"; otherwise
  // ori_q stays unused.
  if (has_ori && param_report(model, *mesh, areas, cut_uv, cut_faces, ori_frames, s.out_report, ori_q, "ori"))
    return morse2d_report_code::original_param_statistics;

  log_figures logs;
  if (const int code = read_log_figures(model, s.psi_log, s.param_log, s.tessaline_log, s.out_report, logs))
    return code;

  // Each second value comes from ori_q and prints only with has_ori.
  const paired me_ave{q.ME_ave, ori_q.ME_ave, has_ori}, me_max{q.ME_max, ori_q.ME_max, has_ori};
  const paired ae_ave{q.AE_ave, ori_q.AE_ave, has_ori}, ae_max{q.AE_max, ori_q.AE_max, has_ori};
  tex_row full = full_row_head(head), simple = simple_row_head(head);
  // The cell order is the column order of the full table; text(" &") adds a bare separator after
  // the SR cell.
  full.cell(me_ave, me_max).cell(ae_ave, ae_max).cell(logs.sr_faces, logs.sr_percent).text(" &");
  full.cell(logs.iterations).cell(msc_ratio).cell(logs.psi.cpu, logs.psi.real).cell(logs.param.cpu, logs.param.real);
  full.cell(logs.tessaline.cpu, logs.tessaline.real).cell(d_fl).cell(min_area);
  simple.cell(me_ave).cell(ae_ave).cell(msc_ratio);
  // The simple table sums the three real times.
  simple.cell(time_sum(logs.psi.real, logs.param.real, logs.tessaline.real)).cell(d_fl);
  return write_morse2d_tables(s.out_report, s.mesh_name, model, full.str(), simple.str());
}

}  // namespace

int morse2d_report_data(const boost::property_tree::ptree& pt) { return morse2d_files(read_morse2d_settings(pt)); }

}  // namespace morse
}  // namespace tolv
