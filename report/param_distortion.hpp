#pragma once
// How well a seamless parameterisation (one (u, v) per face corner) follows
// the face frame field it was built from. Per face, M maps the two frame
// vectors into the parameter plane; the metric error is the distance of M's
// symmetric stretch from the identity, the alignment error the distance of M
// from the identity up to a whole number of quarter turns.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"

namespace tolv {
namespace morse {

// Minimum, maximum and weighted average of the two per-face errors.
struct param_quality_data {
  double AE_min = 0, AE_max = 0, AE_ave = 0;
  double ME_min = 0, ME_max = 0, ME_ave = 0;
};

// The two errors of every face. param holds (u, v) in rows 0 and 1 of each
// column; cut_faces (3 x nf) names the column used at each face corner;
// frames (6 x nf) holds each face's two frame vectors. flip[f] is 1 when the
// parameter triangle of f is flipped or has a determinant below 1e-10.
// Returns 0; 1 after an error line when the sizes do not fit the mesh or a
// face's edge matrix is singular; 1279 when the local face frames fail.
int calculate_metric_align_error(const tolv::tri_mesh& mesh, const pelmora::matrix::matrix<double>& param,
                                 const pelmora::matrix::matrix<std::size_t>& cut_faces,
                                 const pelmora::matrix::matrix<double>& frames, std::vector<char>& flip,
                                 std::vector<double>& metric_err, std::vector<double>& align_err);

// The failure codes of calculate_metric_align_error.
namespace metric_align_code {
constexpr int misfit = 1;           // the parameterisation or the frames do not fit the mesh
constexpr int degenerate_face = 1;  // a face's edge matrix is singular
constexpr int local_frames = 1279;  // the local face frames
}  // namespace metric_align_code

// Statistics (weights: one per face, e.g. the face areas), the two
// histograms prefix-<label>ME.tex and prefix-<label>AE.tex titled `title`,
// and the two per-face VTK files prefix-<label>ME.vtk and prefix-<label>AE.vtk.
// Returns 0; 2143 (measure), 2156 / 2159 (metric statistics / histogram),
// 2166 / 2169 (alignment statistics / histogram), 2179 / 2182 (VTK files).
int param_report(const std::string title, const tolv::tri_mesh& mesh, const pelmora::matrix::matrix<double>& weights,
                 const pelmora::matrix::matrix<double>& param, const pelmora::matrix::matrix<std::size_t>& cut_faces,
                 const pelmora::matrix::matrix<double>& frames, const std::string prefix, param_quality_data& stats,
                 const std::string label);

// The failure codes of param_report.
namespace param_report_code {
constexpr int measure = 2143;            // the metric and alignment errors
constexpr int metric_statistics = 2156;  // the metric error statistics
constexpr int metric_histogram = 2159;   // writing the metric histogram
constexpr int align_statistics = 2166;   // the alignment error statistics
constexpr int align_histogram = 2169;    // writing the alignment histogram
constexpr int metric_vtk = 2179;         // writing the metric VTK file
constexpr int align_vtk = 2182;          // writing the alignment VTK file
}  // namespace param_report_code

// Reads a parameter mesh file: uv receives its vertex positions (u, v, .),
// cut_faces its faces as 3 x nf. 0; 1 when the file cannot be read or a face
// is not a triangle.
int read_param_mesh(const std::string& file, pelmora::matrix::matrix<double>& uv,
                    pelmora::matrix::matrix<std::size_t>& cut_faces);

// The failure codes of read_param_mesh.
namespace param_mesh_code {
constexpr int unreadable = 1;     // the file cannot be read
constexpr int not_triangles = 1;  // a face is not a triangle
}  // namespace param_mesh_code

// The program: in_mesh, in_ff (scaled by `scale`, default 1), in_param (a
// mesh whose vertices are the cut vertices' (u, v, .) and whose triangles are
// the cut faces), out_main_name (prefix of the four files), mesh_name (title,
// default: in_mesh's base name; '_' becomes '-'). Returns 0; 496 mesh, 500
// frames, 1 frame count, 513 parameter mesh, 520 measure, 545 / 548 metric
// statistics / histogram, 553 / 556 alignment statistics / histogram, 566 /
// 570 alignment / metric VTK file.
int param_distortion(boost::property_tree::ptree& pt);

// The failure codes of the program "param_distortion".
namespace param_distortion_code {
constexpr int read_mesh = 496;          // the mesh
constexpr int read_frames = 500;        // the frame field
constexpr int frame_count = 1;          // not one frame per face
constexpr int read_param = 513;         // the parameterisation
constexpr int errors = 520;             // the metric and alignment errors
constexpr int metric_statistics = 545;  // the metric error statistics
constexpr int write_metric = 548;       // writing the metric histogram
constexpr int align_statistics = 553;   // the alignment error statistics
constexpr int write_align = 556;        // writing the alignment histogram
constexpr int write_align_vtk = 566;    // writing out_main_name + "-AE.vtk"
constexpr int write_metric_vtk = 570;   // writing out_main_name + "-ME.vtk"
}  // namespace param_distortion_code
}  // namespace morse
}  // namespace tolv
