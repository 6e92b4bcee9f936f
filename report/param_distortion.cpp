/*
 * Measures how far a seamless parameterisation departs from the face frame field, and reports the
 * errors as statistics, LaTeX histograms and per-face VTK files. calculate_metric_align_error
 * builds, for each face, the map M from the frame vectors into the parameter plane and scores it.
 * Both param_report and the param_distortion program call it, then pass the two error arrays to
 * error_statistics and the writers. read_param_mesh supplies the uv and cut_faces the measure
 * needs, checked to be triangles. The two reporting paths differ in their weights (given by the
 * caller or the face areas), their file names and the order of the VTK files.
 */
#include "report/param_distortion.hpp"

#include <cmath>
#include <iostream>

#include "frame/read_frame.hpp"
#include "frame/surface_jump_type.hpp"
#include "geometry/matrix_opt.hpp"
#include "geometry/mesh_calculate.hpp"
#include "geometry/planar_tests.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/write_vtk.hpp"
#include "platform/pelmora/options.hpp"
#include "report/tex_writers.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

namespace {

// Frobenius distance of the 2 x 2 column-major matrix m from the identity.
double dist_to_identity(const double m[4])
{
  const double a = m[0] - 1, b = m[1], c = m[2], d = m[3] - 1;
  return std::sqrt(a * a + b * b + c * c + d * d);
}

// c = a * b for 2 x 2 column-major matrices.
void mul2(const double a[4], const double b[4], double c[4])
{
  c[0] = a[0] * b[0] + a[2] * b[1];
  c[1] = a[1] * b[0] + a[3] * b[1];
  c[2] = a[0] * b[2] + a[2] * b[3];
  c[3] = a[1] * b[2] + a[3] * b[3];
}

bool sizes_fit(size_t nf, const dmat& param, const pelmora::matrix::matrix<size_t>& cut_faces, const dmat& frames)
{
  // Every index used later is checked here: frames must be 6 x nf, cut_faces 3 x nf, and each
  // corner id must be a column of param. With no faces, the rows of param are not checked.
  if (frames.rows() != 6 || static_cast<size_t>(frames.cols()) != nf) return false;
  if (cut_faces.rows() != 3 || static_cast<size_t>(cut_faces.cols()) != nf) return false;
  if (nf > 0 && param.rows() < 2) return false;
  const size_t ncols = static_cast<size_t>(param.cols());
  for (size_t id : cut_faces)
    if (id >= ncols) return false;
  return true;
}

// Statistics of one error kind, announced by the marker line that log
// readers look for.
int error_statistics(const char* kind, const std::vector<double>& err, const dmat& weights, double& lo, double& ave,
                     double& hi, std::vector<double>& hist)
{
  std::cout << "# [ Run: analysis_data(" << kind << ") ]" << std::endl;
  // Six bins over [0, 0.6], the same range the histogram writers are given afterwards.
  return analysis_data(err, weights, 6, 0.0, 0.6, hist, lo, ave, hi);
}

// The base name of a path (after the last '/', up to the last '.').
std::string stem(const std::string& path)
{
  // Examples: "data/bunny.obj" gives "bunny", "a/b.c.d" gives "b.c" and "x.y/plain" gives "plain";
  // a dot before the last slash is never seen.
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int calculate_metric_align_error(const tolv::tri_mesh& mesh, const dmat& param,
                                 const pelmora::matrix::matrix<size_t>& cut_faces, const dmat& frames,
                                 std::vector<char>& flip, std::vector<double>& metric_err,
                                 std::vector<double>& align_err)
{
  const size_t nf = mesh.faces_num;
  // The outputs are sized and zeroed before any check, so after a failure they still hold nf
  // zeros.
  flip.assign(nf, 0);
  metric_err.assign(nf, 0.0);
  align_err.assign(nf, 0.0);
  std::cout << "## [ WARNING ] here do not calculate direction error now!!! ###" << std::endl;
  if (!sizes_fit(nf, param, cut_faces, frames)) {
    std::cerr << "-- [ ERROR ] the parameterisation is not compatible with the mesh." << std::endl;
    return metric_align_code::misfit;
  }
  dmat local;
  if (tolv::mesh::define_face_local_crossframe(mesh, local) != 0) return metric_align_code::local_frames;

  // The four quarter-turn matrices, built once and shared by all faces.
  double rots[4][4];
  for (size_t k = 0; k < 4; ++k) tolv::surf_frame::quad_surf_jump::rot(k, rots[k]);

  const dmat& V = *mesh.verts;
  const auto& F = *mesh.faces;
  dmat A(2, 2);
  for (size_t f = 0; f < nf; ++f) {
    const double* l1 = &local(0, f);
    const double* l2 = &local(3, f);
    const double* p0 = &V(0, F(3 * f));
    // Column c of A is the edge from corner 0 to corner c + 1, written in the face's local frame
    // (rows 0-2 and 3-5 of local).
    for (int c = 0; c < 2; ++c) {
      const double* p = &V(0, F(3 * f + c + 1));
      const double e[3] = {p[0] - p0[0], p[1] - p0[1], p[2] - p0[2]};
      A(0, c) = l1[0] * e[0] + l1[1] * e[1] + l1[2] * e[2];
      A(1, c) = l2[0] * e[0] + l2[1] * e[1] + l2[2] * e[2];
    }
    // A is inverted in place; from here on it maps local coordinates to coefficients of the two
    // triangle edges.
    if (matrix_2x2_inv(A, tolv::round_off_tolerance) != 0) {
      std::cerr << "-- [ ERROR ] face " << f << " of the mesh is degenerate: its sides are parallel in its plane."
                << std::endl;
      return metric_align_code::degenerate_face;
    }

    const double* uv0 = &param(0, cut_faces(0, f));
    const double* uv1 = &param(0, cut_faces(1, f));
    const double* uv2 = &param(0, cut_faces(2, f));
    // U holds the two parameter edges as columns, in the same corner order as A. A determinant
    // below zero_tolerance marks the face in flip, which is only reported and leaves the errors
    // unchanged.
    const double U[4] = {uv1[0] - uv0[0], uv1[1] - uv0[1], uv2[0] - uv0[0], uv2[1] - uv0[1]};
    if (U[0] * U[3] - U[1] * U[2] < tolv::zero_tolerance) flip[f] = 1;

    double B[4];
    for (int c = 0; c < 2; ++c) {
      // Column c of B is frame vector c (rows 3c to 3c + 2 of frames) in local coordinates.
      const double* g = &frames(3 * c, f);
      B[2 * c] = l1[0] * g[0] + l1[1] * g[1] + l1[2] * g[2];
      B[2 * c + 1] = l2[0] * g[0] + l2[1] * g[1] + l2[2] * g[2];
    }
    double J[4], M[4];
    // J = U A^-1 maps the face's local plane onto the parameter plane, and M = J B gives the
    // images of the two frame vectors. M is the identity when each frame vector lands on one unit
    // parameter axis.
    mul2(U, A.data(), J);
    mul2(J, B, M);

    double P[4], Q[4], S[2];
    tolv::math::svd(2, 2, M, P, Q, S);
    // P diag(S) P^T, the stretch of M without its rotation.
    const double H[4] = {S[0] * P[0] * P[0] + S[1] * P[2] * P[2], S[0] * P[0] * P[1] + S[1] * P[2] * P[3],
                         S[0] * P[1] * P[0] + S[1] * P[3] * P[2], S[0] * P[1] * P[1] + S[1] * P[3] * P[3]};
    metric_err[f] = dist_to_identity(H);
    if (std::isnan(metric_err[f])) std::cout << "-- [ WARNING ] appear one NAN." << std::endl;

    // The case k = 0 is taken as M itself, so the loop starts at 1 and keeps the smallest distance
    // over the turns.
    double best = dist_to_identity(M);
    for (size_t k = 1; k < 4; ++k) {
      double MR[4];
      mul2(M, rots[k], MR);
      const double d = dist_to_identity(MR);
      if (d < best) best = d;
    }
    align_err[f] = best;
  }
  return 0;
}

int param_report(const std::string title, const tolv::tri_mesh& mesh, const dmat& weights, const dmat& param,
                 const pelmora::matrix::matrix<size_t>& cut_faces, const dmat& frames, const std::string prefix,
                 param_quality_data& stats, const std::string label)
{
  std::vector<char> flip;
  std::vector<double> metric_err, align_err;
  if (calculate_metric_align_error(mesh, param, cut_faces, frames, flip, metric_err, align_err) != 0)
    return param_report_code::measure;

  // base is prefix-label, so the prefix "out" with the label "ori" gives out-oriME.tex,
  // out-oriAE.tex and the matching .vtk files.
  const std::string base = prefix + "-" + label;
  std::vector<double> hist;
  // Each statistics triple is preset to 1e10 before analysis_data is asked to fill it.
  stats.ME_min = stats.ME_ave = stats.ME_max = 1e10;
  if (error_statistics("metric_err", metric_err, weights, stats.ME_min, stats.ME_ave, stats.ME_max, hist) != 0)
    return param_report_code::metric_statistics;
  if (write_histogram_tex(base + "ME.tex", hist, 0.0, 0.6, title, label + "M.D.") != 0)
    return param_report_code::metric_histogram;
  stats.AE_min = stats.AE_ave = stats.AE_max = 1e10;
  if (error_statistics("align_err", align_err, weights, stats.AE_min, stats.AE_ave, stats.AE_max, hist) != 0)
    return param_report_code::align_statistics;
  if (write_histogram_tex(base + "AE.tex", hist, 0.0, 0.6, title, label + "F.D.") != 0)
    return param_report_code::align_histogram;

  const dmat& V = *mesh.verts;
  const size_t* F = mesh.faces->data();
  // The VTK writer takes raw vertex and face arrays plus one error value per face.
  if (tolv::io::draw_faces_to_vtk_with_value(V.data(), mesh.verts_num, F, mesh.faces_num, metric_err.data(),
                                             label + "M.E.", base + "ME.vtk") != 0)
    return param_report_code::metric_vtk;
  if (tolv::io::draw_faces_to_vtk_with_value(V.data(), mesh.verts_num, F, mesh.faces_num, align_err.data(),
                                             label + "A.E.", base + "AE.vtk") != 0)
    return param_report_code::align_vtk;
  return 0;
}

int read_param_mesh(const std::string& file, dmat& uv, pelmora::matrix::matrix<size_t>& cut_faces)
{
  pelmora::matrix::matrix<unsigned long> starts;
  if (tolv::io::mesh_reader::read(file, uv, cut_faces, starts) != 0) return param_mesh_code::unreadable;
  // starts holds one offset per face plus an end, so face f has starts(f + 1) - starts(f) corners,
  // and each face must have exactly three. With at most one offset, no face is checked.
  for (long f = 0; f + 1 < starts.size(); ++f)
    if (starts(f + 1) - starts(f) != 3) {
      std::cerr << "-- [ ERROR ] the parameter mesh " << file << " is not a triangle mesh." << std::endl;
      return param_mesh_code::not_triangles;
    }
  // The corner ids are then viewed as one triangle per column.
  cut_faces.resize(3, cut_faces.size() / 3);
  return 0;
}

namespace {

// The options of the program param_distortion.
struct param_distortion_settings {
  std::string in_mesh;
  std::string in_ff;
  std::string in_param;
  std::string out_main_name;
  double scale = 0;
  std::string mesh_name;
};

param_distortion_settings read_param_distortion_settings(const boost::property_tree::ptree& pt)
{
  param_distortion_settings s;
  s.in_mesh = pelmora::option_string(pt, "in_mesh");
  s.in_ff = pelmora::option_string(pt, "in_ff");
  s.in_param = pelmora::option_string(pt, "in_param");
  s.out_main_name = pelmora::option_string(pt, "out_main_name");
  s.scale = pelmora::option_double(pt, "scale", 1.0);
  // "NULL" means no name was given; the title then falls back to the base name of in_mesh.
  s.mesh_name = pelmora::option_string(pt, "mesh_name", "NULL");
  return s;
}

// The program param_distortion on its settings.
int param_distortion_files(const param_distortion_settings& s)
{
  const auto mesh = tolv::mesh::create_mesh<tolv::tri_mesh>(s.in_mesh);
  if (!mesh) {
    std::cerr << "# [ ERROR ] Can not create tri mesh." << std::endl;
    return param_distortion_code::read_mesh;
  }
  dmat frames;
  size_t n_sym = 0;
  if (tolv::surf_frame::read_vector_field_frame(s.in_ff, frames, n_sym) != 0 || n_sym != 4)
    return param_distortion_code::read_frames;
  std::cout << "-- scale : " << s.scale << std::endl;
  // Scaling happens before the count check and changes the errors, because M grows with the frame
  // vectors.
  for (double& x : frames) x *= s.scale;
  // Only the entry count is compared here; the 6-row shape is checked inside the measure.
  if (static_cast<size_t>(frames.size()) / 6 != mesh->faces_num) {
    std::cerr << "-- [ ERROR ] the mesh is not compatible with ff." << std::endl;
    return param_distortion_code::frame_count;
  }

  dmat uv;
  pelmora::matrix::matrix<size_t> cut;
  if (read_param_mesh(s.in_param, uv, cut) != 0) return param_distortion_code::read_param;
  std::vector<char> flip;
  std::vector<double> metric_err, align_err;
  if (calculate_metric_align_error(*mesh, uv, cut, frames, flip, metric_err, align_err) != 0)
    return param_distortion_code::errors;

  // The face areas serve as weights for the averages.
  dmat areas(static_cast<long>(mesh->faces_num), 1);
  for (size_t f = 0; f < mesh->faces_num; ++f) areas(f) = mesh->cal_face_area(f);

  const std::string title = latex_name(s.mesh_name == "NULL" ? stem(s.in_mesh) : s.mesh_name);

  std::vector<double> hist;
  // lo, ave and hi are not used after the calls.
  double lo, ave, hi;
  if (error_statistics("metric_err", metric_err, areas, lo, ave, hi, hist) != 0)
    return param_distortion_code::metric_statistics;
  if (write_histogram_tex(s.out_main_name + "-ME.tex", hist, 0.0, 0.6, title, "M.D.") != 0)
    return param_distortion_code::write_metric;
  if (error_statistics("align_err", align_err, areas, lo, ave, hi, hist) != 0)
    return param_distortion_code::align_statistics;
  if (write_histogram_tex(s.out_main_name + "-AE.tex", hist, 0.0, 0.6, title, "F.D.") != 0)
    return param_distortion_code::write_align;

  const double* V = mesh->verts->data();
  const size_t* F = mesh->faces->data();
  // Unlike in param_report, the alignment VTK file is written before the metric one.
  if (tolv::io::draw_faces_to_vtk_with_value(V, mesh->verts_num, F, mesh->faces_num, align_err.data(), "A.E.",
                                             s.out_main_name + "-AE.vtk") != 0)
    return param_distortion_code::write_align_vtk;
  if (tolv::io::draw_faces_to_vtk_with_value(V, mesh->verts_num, F, mesh->faces_num, metric_err.data(), "M.E.",
                                             s.out_main_name + "-ME.vtk") != 0)
    return param_distortion_code::write_metric_vtk;
  return 0;
}

}  // namespace

int param_distortion(boost::property_tree::ptree& pt)
{
  return param_distortion_files(read_param_distortion_settings(pt));
}

}  // namespace morse
}  // namespace tolv
