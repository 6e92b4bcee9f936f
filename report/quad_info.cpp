/*
 * Measures one quad remeshing result against its triangle mesh and turns the figures into one
 * LaTeX table row. quad_info reads the options into quad_info_settings, and quad_info_files then
 * runs the steps in a fixed order: the triangle mesh, optional feature lines and frames, the quad
 * mesh and its statistics, the feature-line distance, the frame singularities, the solver
 * iterations and the run times from the logs. make_row_head and the two row builders start the
 * full and simple rows, and quad_info_files appends the remaining cells. Each step returns its own
 * quad_info_code as soon as it fails, so anything printed or written before that point stays.
 */
#include "report/quad_info.hpp"

#include "frame/read_frame.hpp"
#include "geometry/mesh_measure.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/read_feature.hpp"
#include "platform/pelmora/options.hpp"
#include "report/frame_report.hpp"
#include "frame/check_frame.hpp"
#include "report/hausdorff_fl.hpp"
#include "report/tex_writers.hpp"
#include "report/log_readers.hpp"
#include "report/quad_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include "platform/pelmora/output_file.hpp"

namespace tolv {
namespace morse {

// Nineteen titles, in the same order as the nine cells of full_row_head followed by the ten that
// quad_info_files appends. A column added or moved here must be added or moved in both places.
const std::string FULL_TABLE_TITLE =
    "Model & \\#F & $\\chi(T)$ & \\#Q & $\\chi(Q)$ & S.J.(min/ave) & \\#NQ & \\#S(frame) & \\#S(quad) & "
    "$\\mathcal{D}_m$(ave/max) & $\\mathcal{D}_f$(ave/max) & \\#F(SR) & \\#IT & MSC R.(\\%) & "
    "$\\Psi$.T.(CPU/Real) & $\\varphi$.T.(CPU/Real) & Tessaline.T.(CPU/Real) & $D_{fl}$ & Min.Area(Q)";
const std::string SIMPLE_TABLE_TITLE =
    "Model & \\#F & \\#Q & S.J. & \\#S(frame) & \\#S(quad) & $\\mathcal{D}_m$ & $\\mathcal{D}_{f}$ & "
    "MSC R.(\\%) & Time & $D_{fl}$";

// The row gets a trailing "\\\\" so that it ends a LaTeX table line. The function returns
// tex_file_code::unwritable only when the file cannot be opened.
int write_data_to_tex(const std::string& file, const std::string& title, const std::string& row)
{
  pelmora::output_file out(file);
  if (!out) {
    std::cerr << "-- [ ERROR ] can not open the file: " << file << std::endl;
    return tex_file_code::unwritable;
  }
  out << title << "\\\\ \\hline" << std::endl;
  out << row << "\\\\" << std::endl;
  out.close();
  return 0;
}

// Both Euler characteristics are V + F − E over the counts. For example, a triangle mesh of 8
// vertices, 12 faces and 18 edges gives chi_t 2. has_second stays false here, so the bracketed
// second-run figures appear only when a caller sets them.
row_head make_row_head(const std::string& model, const tolv::tri_mesh& mesh, std::size_t nv, std::size_t nq,
                       std::size_t ne, double min_sj, double ave_sj, std::size_t non_positive,
                       std::uint64_t frame_sings, std::size_t irregular)
{
  row_head h;
  h.model = model;
  h.faces = mesh.faces_num;
  h.chi_t = static_cast<std::int32_t>(mesh.verts_num + mesh.faces_num - mesh.edges_num);
  h.chi_q = static_cast<std::int32_t>(nv + nq - ne);
  h.nq = nq;
  h.min_sj = min_sj;
  h.ave_sj = ave_sj;
  h.non_positive = non_positive;
  h.frame_sings = frame_sings;
  h.irregular = irregular;
  return h;
}

// second() appends to the cell just written without a separator, so a second run's quad count
// reads as, for example, "1200(1180)" inside the #Q cell.
tex_row full_row_head(const row_head& h)
{
  tex_row row;
  row.cell(h.model).cell(h.faces).cell(h.chi_t).cell(h.nq);
  if (h.has_second) row.second(h.nq2);
  row.cell(h.chi_q).cell(h.min_sj, h.ave_sj);
  if (h.has_second) row.second(h.ave_sj2);
  row.cell(h.non_positive).cell(h.frame_sings).cell(h.irregular);
  if (h.has_second) row.second(h.irregular2);
  return row;
}

// The six simple cells match the first six titles of SIMPLE_TABLE_TITLE. Only the average scaled
// Jacobian is shown, not the min/ave pair.
tex_row simple_row_head(const row_head& h)
{
  tex_row row;
  row.cell(h.model).cell(h.faces).cell(h.nq);
  if (h.has_second) row.second(h.nq2);
  row.cell(h.ave_sj);
  if (h.has_second) row.second(h.ave_sj2);
  row.cell(h.frame_sings).cell(h.irregular);
  if (h.has_second) row.second(h.irregular2);
  return row;
}

// A time of 0 (run without a log) still counts as present. So 1, 2 and 0 sum to 3, while 1, 2 and
// −1 give −1.
double time_sum(double a, double b, double c) { return (a < 0 || b < 0 || c < 0) ? -1 : a + b + c; }

void print_run_times(const run_time& psi, const run_time& param, const run_time& tessaline)
{
  std::cout << "-- Psi    (C/R) : " << psi.cpu << " / " << psi.real << std::endl;
  std::cout << "-- Param  (C/R) : " << param.cpu << " / " << param.real << std::endl;
  std::cout << "-- Tessaline (C/R) : " << tessaline.cpu << " / " << tessaline.real << std::endl;
  std::cout << "-- Sum    (C/R) : " << time_sum(psi.cpu, param.cpu, tessaline.cpu) << "/"
            << time_sum(psi.real, param.real, tessaline.real) << std::endl;
}

// The negated test !(scale > 0) also rejects NaN, because every comparison with NaN is false. The
// frame field must have symmetry 4 and exactly 6 values per face: 100 faces need 600 values.
// Usability is judged after scaling, so it sees the values that are counted.
int read_report_frames(const std::string& file, double scale, std::size_t faces_num, dmat& frames)
{
  if (!(scale > 0) || !std::isfinite(scale)) {
    std::cerr << "# [ ERROR ] option scale: " << scale << "; the frame field needs a finite scale above 0."
              << std::endl;
    return report_frames_code::scale;
  }
  std::size_t n_sym = 0;
  if (tolv::surf_frame::read_vector_field_frame(file, frames, n_sym) || n_sym != 4)
    return report_frames_code::read_frames;
  if (frames.size() != static_cast<long>(6 * faces_num)) {
    std::cerr << "-- [ ERROR ] the frame field is not compatible with the mesh." << std::endl;
    return report_frames_code::misfit;
  }
  for (double& x : frames) x *= scale;
  // Zero frames (or scale 0) have no singularities to count: refused rather
  // than reported as #S(frame) 0.
  if (!tolv::surf_frame::frames_usable(frames, file)) return report_frames_code::zero_frames;
  return 0;
}

// The diagonal is the length of the bounding box's main diagonal. For a box from (0,0,0) to
// (3,4,0) it is 5, so a d_fl of 0.1 reports as 2 percent. A −1 from cal_hausdorff_fl passes
// through unchanged.
double relative_fl_distance(const tolv::tri_mesh& mesh, const idmat& TFL, const dmat& QV, const idmat& QFL)
{
  dmat box_min, box_max;
  tolv::mesh::bounding_box(*mesh.verts, *mesh.faces, box_min, box_max);
  double diagonal = 0;
  for (long k = 0; k < 3; ++k) diagonal += (box_max(k) - box_min(k)) * (box_max(k) - box_min(k));
  diagonal = std::sqrt(diagonal);
  std::cout << "-- Bounding box: " << diagonal << std::endl;
  // A box without extent (or a mesh without faces) gives no scale to measure by.
  const double d_fl = cal_hausdorff_fl(*mesh.verts, TFL, QV, QFL);
  return (d_fl < 0 || !(diagonal > 0) || !std::isfinite(diagonal)) ? -1 : d_fl / diagonal * 100;
}

namespace {

// The options of the program quad_info.
struct quad_info_settings {
  // Plain path options. quad_fl defaults to "null", which names_a_file rejects, so the quad mesh's
  // feature lines are optional.
  std::string tri, mesh_name, quad, quad_fl;
  std::string ff, fl;                             // required, but "" names no file here
  std::string psi_log, param_log, tessaline_log;  // "": none
  double scale = 1;
  std::string out_report, out_type;
};

// Options read with a default are optional. Those without one, and ff and fl through
// option_string_or_empty, are required, as the program's option list states.
quad_info_settings read_quad_info_settings(const boost::property_tree::ptree& pt)
{
  quad_info_settings s;
  s.tri = pelmora::option_string(pt, "tri");
  s.mesh_name = pelmora::option_string(pt, "mesh_name");
  s.quad = pelmora::option_string(pt, "quad");
  s.quad_fl = pelmora::option_string(pt, "quad_fl", "null");
  s.ff = pelmora::option_string_or_empty(pt, "ff");
  s.fl = pelmora::option_string_or_empty(pt, "fl");
  s.psi_log = pelmora::option_string(pt, "psi_log", "");
  s.param_log = pelmora::option_string(pt, "param_log", "");
  s.tessaline_log = pelmora::option_string(pt, "tessaline_log", "");
  s.scale = pelmora::option_double(pt, "scale");
  s.out_report = pelmora::option_string(pt, "out_report");
  s.out_type = pelmora::option_string(pt, "out_type", "simple");
  return s;
}

// The program's run on its settings.
int quad_info_files(const quad_info_settings& s)
{
  std::cout << "-- scale: " << s.scale << std::endl;

  const auto mesh = tolv::mesh::create_mesh<tolv::tri_mesh>(s.tri);
  if (!mesh) {
    std::cerr << "# [ ERROR ] create mesh ERROR!" << std::endl;
    return quad_info_code::triangle_mesh;
  }
  idmat tri_fl, quad_feature;
  // A name that names no file leaves tri_fl empty, and relative_fl_distance then reports −1 rather
  // than failing.
  if (pelmora::names_a_file(s.fl) && tolv::surf_feature::read_feature_lines(s.fl, tri_fl))
    return quad_info_code::triangle_features;
  if (pelmora::names_a_file(s.quad_fl) && tolv::surf_feature::read_feature_lines(s.quad_fl, quad_feature))
    return quad_info_code::quad_features;

  dmat frames;
  // With ff "" or "null", frames stays empty. That skips frame_report, so #S(frame) stays 0.
  if (!s.ff.empty() && s.ff != "null" && read_report_frames(s.ff, s.scale, mesh->faces_num, frames))
    return quad_info_code::frames;

  const std::string model = latex_name(s.mesh_name);

  dmat QV;
  idmat Q;
  if (read_quad_mesh(s.quad, QV, Q)) return quad_info_code::quad_mesh;
  std::size_t nv = 0, nq = 0, ne = 0, irregular = 0, non_positive = 0;
  double min_sj = -1, ave_sj = -1, min_area = -1;
  // min_sj, ave_sj and min_area start at −1, so they stay −1 only if quad_report fails, and that
  // failure returns first.
  if (quad_report(model, QV, Q, s.out_report, nv, nq, ne, irregular, min_sj, ave_sj, non_positive, min_area))
    return quad_info_code::quad_statistics;

  const double d_fl = relative_fl_distance(*mesh, tri_fl, QV, quad_feature);

  std::uint64_t frame_sings = 0;
  if (frames.size() > 0 && frame_report(*mesh, frames, tri_fl, frame_sings, s.out_report))
    return quad_info_code::singularities;

  std::uint64_t iterations = 0;
  // Without psi_log the iteration count stays 0 and is still written in the #IT cell.
  if (!s.psi_log.empty() && Gauss_Newton_solver_report(model, s.psi_log, iterations, s.out_report))
    return quad_info_code::iterations;

  // run_time starts at 0/0, so a run without a log adds 0 to the sums. A log without a time line
  // yields −1, and the sums then become −1.
  run_time psi, param, tessaline;
  if (!s.psi_log.empty() && get_timecost(s.psi_log, psi.real, psi.cpu)) return quad_info_code::psi_time;
  if (!s.param_log.empty() && get_timecost(s.param_log, param.real, param.cpu)) return quad_info_code::param_time;
  if (!s.tessaline_log.empty() && get_timecost(s.tessaline_log, tessaline.real, tessaline.cpu))
    return quad_info_code::tessaline_time;
  print_run_times(psi, param, tessaline);

  const row_head head = make_row_head(model, *mesh, nv, nq, ne, min_sj, ave_sj, non_positive, frame_sings, irregular);
  tex_row full = full_row_head(head), simple = simple_row_head(head);
  // text() writes its own separators and clears open_, so the iteration cell directly after it
  // gets no leading " & ". The three dashes fill the D_m, D_f and #F(SR) columns, and the next
  // dash fills MSC R.
  full.text(" &  - &  - & - &").cell(iterations).text(" &  - & ");
  full.cell(psi.cpu, psi.real).cell(param.cpu, param.real).cell(tessaline.cpu, tessaline.real).cell(d_fl);
  full.cell(min_area);
  simple.text(" &  - &  - &  - & ").cell(time_sum(psi.real, param.real, tessaline.real)).cell(d_fl);

  // The full row is always printed, whatever out_type selects for the file.
  std::cout << std::endl << FULL_TABLE_TITLE << std::endl << full.str() << std::endl << std::endl;

  // An out_type other than "simple" or "full" writes no table file and still returns 0.
  if (s.out_type == "simple") {
    if (write_data_to_tex(s.out_report + "_simple_data.tex", SIMPLE_TABLE_TITLE, simple.str()))
      return quad_info_code::simple_table;
  } else if (s.out_type == "full") {
    if (write_data_to_tex(s.out_report + "_full_data.tex", FULL_TABLE_TITLE, full.str()))
      return quad_info_code::full_table;
  }
  return 0;
}

}  // namespace

int quad_info(boost::property_tree::ptree& pt) { return quad_info_files(read_quad_info_settings(pt)); }

}  // namespace morse
}  // namespace tolv
