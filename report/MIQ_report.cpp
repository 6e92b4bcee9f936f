/*
 * Builds a LaTeX table report for a parameterised triangle mesh and its quad mesh. It reads the
 * triangle mesh and, when named, feature lines. It then gathers quad statistics, the frame field's
 * singularities, and the parameterisation's distortion weighted by face areas. These figures are
 * put into a full row and a simple row. Each row is printed and written to a .tex file named from
 * out_report. Every step stops the run at its first failure with its own miq_report_code, and
 * later steps use earlier results (frames feed both the singularity and distortion reports).
 */
#include "report/MIQ_report.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/read_feature.hpp"
#include "platform/pelmora/options.hpp"
#include "report/frame_report.hpp"
#include "report/param_distortion.hpp"
#include "report/tex_writers.hpp"
#include "report/quad_info.hpp"
#include "report/quad_report.hpp"

namespace tolv {
namespace morse {

namespace {

// The options of the program MIQ_report.
struct miq_report_settings {
  std::string tri, mesh_name, quad, ff, fl, param;
  double scale = 1;
  std::string out_report;
};

miq_report_settings read_miq_report_settings(const boost::property_tree::ptree& pt)
{
  miq_report_settings s;
  s.tri = pelmora::option_string(pt, "tri");
  s.mesh_name = pelmora::option_string(pt, "mesh");
  s.quad = pelmora::option_string(pt, "quad", "null");
  s.ff = pelmora::option_string(pt, "ff");
  s.fl = pelmora::option_string_or_empty(pt, "fl");
  s.param = pelmora::option_string(pt, "param");
  s.scale = pelmora::option_double(pt, "scale", 1);
  s.out_report = pelmora::option_string(pt, "out_report");
  return s;
}

// The program's run on its settings.
int miq_report_files(const miq_report_settings& s)
{
  const auto mesh = tolv::mesh::create_mesh<tolv::tri_mesh>(s.tri);
  if (!mesh) {
    std::cerr << "# [ ERROR ] create mesh ERROR!" << std::endl;
    return miq_report_code::triangle_mesh;
  }
  pelmora::matrix::matrix<unsigned long> tri_fl;
  // Feature lines are read only when fl names a file; otherwise tri_fl stays empty and
  // frame_report gets no features. A nonzero return from the reader ends the run.
  if (pelmora::names_a_file(s.fl) && tolv::surf_feature::read_feature_lines(s.fl, tri_fl))
    return miq_report_code::read_feature_lines;

  const std::string model = latex_name(s.mesh_name);

  std::size_t nv = 0, nq = 0, ne = 0, irregular = 0, non_positive = 0;
  double min_sj = -1, ave_sj = -1, min_area = -1;
  if (quad_report(model, s.quad, s.out_report, nv, nq, ne, irregular, min_sj, ave_sj, non_positive, min_area))
    return miq_report_code::quad_statistics;

  tolv::dmat frames;
  // The reader gets the scale and the face count of the triangle mesh along with the file.
  if (read_report_frames(s.ff, s.scale, mesh->faces_num, frames)) return miq_report_code::read_frames;
  std::uint64_t frame_sings = 0;
  if (frame_report(*mesh, frames, tri_fl, frame_sings, s.out_report)) return miq_report_code::singularities;

  // One area per face, as a column, for the distortion report.
  tolv::dmat areas(static_cast<long>(mesh->faces_num), 1);
  for (std::size_t f = 0; f < mesh->faces_num; ++f) areas(f) = mesh->cal_face_area(f);

  tolv::dmat uv;
  tolv::idmat cut;
  if (read_param_mesh(s.param, uv, cut)) return miq_report_code::read_param;
  param_quality_data q;
  if (param_report(model, *mesh, areas, uv, cut, frames, s.out_report, q, "")) return miq_report_code::param_statistics;

  const row_head head = make_row_head(model, *mesh, nv, nq, ne, min_sj, ave_sj, non_positive, frame_sings, irregular);
  tex_row full = full_row_head(head), simple = simple_row_head(head);
  // The full row gets average and maximum ME and AE, dashes for the columns this report does not
  // fill, and the minimum area last.
  full.cell(q.ME_ave, q.ME_max).cell(q.AE_ave, q.AE_max).text(" & - & - & - & -/- & -/- & -/- & - & ").cell(min_area);
  simple.cell(q.ME_ave).cell(q.AE_ave).text(" & - & - & -");

  // The full row is printed before either file is written, so it shows even if writing fails.
  std::cout << std::endl << FULL_TABLE_TITLE << std::endl << full.str() << std::endl << std::endl;
  // File names are suffixes on out_report: "res/x" gives "res/x_full_data.tex" and
  // "res/x_simple_data.tex". The simple table is not written if the full one fails.
  if (write_data_to_tex(s.out_report + "_full_data.tex", FULL_TABLE_TITLE, full.str()))
    return miq_report_code::full_table;
  if (write_data_to_tex(s.out_report + "_simple_data.tex", SIMPLE_TABLE_TITLE, simple.str()))
    return miq_report_code::simple_table;
  return 0;
}

}  // namespace

int MIQ_report(const boost::property_tree::ptree& pt) { return miq_report_files(read_miq_report_settings(pt)); }

}  // namespace morse
}  // namespace tolv
