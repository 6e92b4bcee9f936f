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
  if (p.has_second) out << "(" << p.second << ")";
  return out;
}

}  // namespace

int morse2d_report_data(const boost::property_tree::ptree& pt)
{
  const std::string tri = pelmora::option_string(pt, "tri");
  const std::string mesh_name = pelmora::option_string(pt, "mesh");
  const std::string quad = pelmora::option_string(pt, "quad", "null");
  const std::string quad_fl = pelmora::option_string(pt, "quad_fl", "null");
  const std::string ori_ff = pelmora::option_string(pt, "ori_ff", "null");
  const std::string ff = pelmora::option_string(pt, "ff");
  const std::string fl = pt.get<std::string>("fl.value");
  pt.get<std::string>("RR.value");  // required, not used
  const std::string param = pelmora::option_string(pt, "param");
  const std::string psi_log = pelmora::option_string(pt, "psi_log");
  const std::string param_log = pelmora::option_string(pt, "param_log");
  const std::string tessaline_log = pelmora::option_string(pt, "tessaline_log");
  const double scale = pelmora::option_double(pt, "scale", 1);
  const std::string quad2 = pelmora::option_string(pt, "quad2", "null");
  std::cout << "-- scale : " << scale << std::endl;
  if (quad == "null") {
    std::cerr << "-- [ ERROR ] the quad mesh is NULL." << std::endl;
    return 1;
  }
  const std::string out_report = pelmora::option_string(pt, "out_report");

  const auto mesh = tolv::mesh::create_mesh<tolv::tri_mesh>(tri);
  if (!mesh) {
    std::cerr << "# [ ERROR ] create mesh ERROR!" << std::endl;
    return 1;
  }
  idmat tri_fl, quad_feature;
  if (pelmora::names_a_file(fl) && tolv::surf_feature::read_feature_lines(fl, tri_fl)) return 2321;
  if (reassign_tri_fl(*mesh, tri_fl)) return 2323;
  if (pelmora::names_a_file(quad_fl) && tolv::surf_feature::read_feature_lines(quad_fl, quad_feature)) return 2327;

  const std::string model = latex_name(mesh_name);

  tolv::dmat QV;
  idmat Q;
  if (read_quad_mesh(quad, QV, Q)) return 2340;
  std::size_t nv = 0, nq = 0, ne = 0, irregular = 0, non_positive = 0;
  double min_sj = -1, ave_sj = -1, min_area = -1;
  if (quad_report(model, QV, Q, out_report, nv, nq, ne, irregular, min_sj, ave_sj, non_positive, min_area)) return 2348;

  // The run without remeshing: only its quad count, average and irregular count are reported.
  std::size_t nq2 = 0, irregular2 = 0;
  double ave_sj2 = -1;
  if (quad2 != "null") {
    tolv::dmat QV2;
    idmat Q2;
    if (read_quad_mesh(quad2, QV2, Q2)) return 2358;
    std::size_t nv2 = 0, ne2 = 0, non_positive2 = 0;
    double min_sj2 = -1, min_area2 = -1;
    if (quad_report(model, QV2, Q2, out_report + "-noremesh", nv2, nq2, ne2, irregular2, min_sj2, ave_sj2,
                    non_positive2, min_area2))
      return 2361;
  }
  std::cout << "-- Quad info (vn|fn|en): " << nv << " | " << nq << " | " << ne << std::endl;

  const double d_fl = relative_fl_distance(*mesh, tri_fl, QV, quad_feature);

  tolv::dmat frames, ori_frames;
  if (read_report_frames(ff, scale, mesh->faces_num, frames)) return 2384;
  if (ori_ff == "null" || ori_ff.empty()) {
    std::cout << "-- There is no original frame field (no curl-correction) !" << std::endl;
  } else if (read_report_frames(ori_ff, scale, mesh->faces_num, ori_frames)) {
    std::cerr << "-- [ WARNING ] can not read original frame, maybe there is no such file! " << ori_ff << std::endl;
    ori_frames.resize(0, 0);
  }
  const bool has_ori = ori_frames.size() > 0;

  std::uint64_t frame_sings = 0;
  if (frame_report(*mesh, frames, tri_fl, frame_sings, out_report)) return 2412;

  tolv::dmat cut_uv;
  tolv::idmat cut_faces;
  if (read_pm_with_binary(param, cut_uv, cut_faces)) return 2416;
  if (cut_faces.size() % 3 == 0) cut_faces.resize(3, cut_faces.size() / 3);

  tolv::dmat areas(static_cast<long>(mesh->faces_num), 1);
  double total_area = 0;
  for (std::size_t f = 0; f < mesh->faces_num; ++f) total_area += areas(f) = mesh->cal_face_area(f);

  double region_area = 0;
  if (read_SR_RR_info(tessaline_log, region_area)) return 2441;
  if (total_area < 1e-15) {
    std::cout << "-- [ ERROR ] very small sum area!" << std::endl;
    return 1;
  }
  const double msc_ratio = 100 * (total_area - (total_area - region_area)) / total_area;

  param_quality_data q, ori_q;
  if (param_report(model, *mesh, areas, cut_uv, cut_faces, frames, out_report, q, "")) return 2452;
  if (has_ori && param_report(model, *mesh, areas, cut_uv, cut_faces, ori_frames, out_report, ori_q, "ori"))
    return 2458;

  std::uint64_t iterations = 0;
  if (Gauss_Newton_solver_report(model, psi_log, iterations, out_report)) return 2463;
  run_time psi{-1, -1}, param_run{-1, -1}, tessaline{-1, -1};
  if (get_timecost(psi_log, psi.real, psi.cpu)) return 2470;
  if (get_timecost(param_log, param_run.real, param_run.cpu)) return 2471;
  if (get_timecost(tessaline_log, tessaline.real, tessaline.cpu)) return 2472;
  std::size_t sr_faces = 0;
  double sr_percent = 0;
  if (get_SR_triangle_info(tessaline_log, sr_faces, sr_percent)) return 2476;
  print_run_times(psi, param_run, tessaline);

  const paired me_ave{q.ME_ave, ori_q.ME_ave, has_ori}, me_max{q.ME_max, ori_q.ME_max, has_ori};
  const paired ae_ave{q.AE_ave, ori_q.AE_ave, has_ori}, ae_max{q.AE_max, ori_q.AE_max, has_ori};
  const auto chi_t = static_cast<std::int32_t>(mesh->verts_num + mesh->faces_num - mesh->edges_num);
  const auto chi_q = static_cast<std::int32_t>(nv + nq - ne);
  std::ostringstream full, simple;
  full.precision(4);
  simple.precision(4);
  full << model << " & " << mesh->faces_num << " & " << chi_t << " & " << nq << "(" << nq2 << ") & " << chi_q << " & "
       << min_sj << "/" << ave_sj << "(" << ave_sj2 << ") & " << non_positive << " & " << frame_sings << " & "
       << irregular << "(" << irregular2 << ") & " << me_ave << "/" << me_max << " & " << ae_ave << "/" << ae_max
       << " & " << sr_faces << "/" << sr_percent << " &" << iterations << " & " << msc_ratio << " & " << psi.cpu << "/"
       << psi.real << " & " << param_run.cpu << "/" << param_run.real << " & " << tessaline.cpu << "/" << tessaline.real
       << " & " << d_fl << " & " << min_area;
  simple << model << " & " << mesh->faces_num << " & " << nq << "(" << nq2 << ") & " << ave_sj << "(" << ave_sj2
         << ") & " << frame_sings << " & " << irregular << "(" << irregular2 << ") & " << me_ave << " & " << ae_ave
         << " & " << msc_ratio << " & " << time_sum(psi.real, param_run.real, tessaline.real) << " & " << d_fl;

  std::cout << std::endl << FULL_TABLE_TITLE << std::endl << full.str() << std::endl << std::endl;
  if (write_data_to_tex(out_report + "_full_data.tex", FULL_TABLE_TITLE, full.str())) return 2542;
  if (write_data_to_tex(out_report + "_simple_data.tex", SIMPLE_TABLE_TITLE, simple.str())) return 2544;
  if (write_figure_and_data_to_tex(out_report + "_full.tex", mesh_name, model, FULL_TABLE_TITLE, full.str()))
    return 2549;
  if (write_figure_and_data_to_tex(out_report + "_simple.tex", mesh_name, model, SIMPLE_TABLE_TITLE, simple.str()))
    return 2552;
  return 0;
}

}  // namespace morse
}  // namespace tolv
