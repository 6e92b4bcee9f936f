#pragma once
// The quality report "quad_info": one remeshing result measured and written
// as one row of a LaTeX table, in the full (19 columns) or simple (11
// columns) layout.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "mesh/mesh_types.hpp"

namespace tolv {
namespace morse {

// The titles of the two layouts (without the closing "\\ \hline").
extern const std::string FULL_TABLE_TITLE;
extern const std::string SIMPLE_TABLE_TITLE;

// Writes a report table file: the title followed by "\\ \hline", then the row
// followed by "\\", one line each. 0, or 1 with an error line when the file
// cannot be opened.
int write_data_to_tex(const std::string& file, const std::string& title, const std::string& row);

// Pieces shared by the report programs.

// One data row of the tables: values written at precision 4 (the stream's
// general notation), cells joined by " & ". text() writes a fixed piece as
// it stands (the empty cells with their separators); the cell after it gets
// no separator of its own.
class tex_row {
 public:
  tex_row() { out_.precision(4); }
  template <typename T>
  tex_row& cell(const T& v)
  {
    next();
    out_ << v;
    return *this;
  }
  // A cell "a/b".
  template <typename A, typename B>
  tex_row& cell(const A& a, const B& b)
  {
    next();
    out_ << a << "/" << b;
    return *this;
  }
  // Appends "(v)" to the last cell: the figure of a second run.
  template <typename T>
  tex_row& second(const T& v)
  {
    out_ << "(" << v << ")";
    return *this;
  }
  tex_row& text(const char* piece)
  {
    out_ << piece;
    open_ = false;
    return *this;
  }
  std::string str() const { return out_.str(); }

 private:
  void next()
  {
    if (open_) out_ << " & ";
    open_ = true;
  }
  std::ostringstream out_;
  bool open_ = false;
};

// The figures every row starts with: the model, its triangle mesh and its
// quad mesh; with has_second the figures of a second run (the run without
// remeshing) follow the quad count, average scaled Jacobian and irregular
// count in brackets.
struct row_head {
  std::string model;
  std::size_t faces = 0;
  std::int32_t chi_t = 0, chi_q = 0;
  std::size_t nq = 0, non_positive = 0, irregular = 0;
  double min_sj = -1, ave_sj = -1;
  std::uint64_t frame_sings = 0;
  bool has_second = false;
  std::size_t nq2 = 0, irregular2 = 0;
  double ave_sj2 = -1;
};

// The head of a triangle mesh and a quad mesh of nv vertices, nq quads and
// ne edges (the Euler characteristics from the counts).
row_head make_row_head(const std::string& model, const tolv::tri_mesh& mesh, std::size_t nv, std::size_t nq,
                       std::size_t ne, double min_sj, double ave_sj, std::size_t non_positive,
                       std::uint64_t frame_sings, std::size_t irregular);

// Columns 1-9 of the full row (model to #S(quad)) and 1-6 of the simple row
// (model to #S(quad)).
tex_row full_row_head(const row_head& h);
tex_row simple_row_head(const row_head& h);

// CPU and real seconds of one earlier run: 0/0 without a log, -1/-1 when its
// log has no time line.
struct run_time {
  double cpu = 0, real = 0;
};

// A sum of three times, or -1 when one of them is missing (-1).
double time_sum(double a, double b, double c);

// Prints the CPU / real seconds of the three runs and their sums
// ("-- Psi    (C/R) : ", "-- Param  (C/R) : ", "-- Tessaline (C/R) : ",
// "-- Sum    (C/R) : ").
void print_run_times(const run_time& psi, const run_time& param, const run_time& tessaline);

// Reads the face frames of `file` and multiplies them by scale. 0; 1 when
// the file cannot be read, its symmetry is not 4 or it does not hold one
// frame per face (after "-- [ ERROR ] the frame field is not compatible with
// the mesh.").
int read_report_frames(const std::string& file, double scale, std::size_t faces_num, tolv::dmat& frames);

// The failure codes of read_report_frames.
namespace report_frames_code {
constexpr int scale = 1;        // scale not finite and above 0
constexpr int read_frames = 1;  // the file cannot be read or its symmetry is not 4
constexpr int misfit = 1;       // not one frame per face
constexpr int zero_frames = 1;  // zero frames
}  // namespace report_frames_code

// The feature-line distance of the quad mesh (QV, QFL) to the triangle mesh
// (its feature edges TFL) in percent of the triangle mesh's bounding-box
// diagonal (printed as "-- Bounding box: "); -1 without feature edges on
// either side or for a box without extent.
double relative_fl_distance(const tolv::tri_mesh& mesh, const pelmora::matrix::matrix<unsigned long>& TFL,
                            const tolv::dmat& QV, const pelmora::matrix::matrix<unsigned long>& QFL);

// The program "quad_info". Options (each "<key>.value"):
//   tri            required  triangle mesh
//   mesh_name      required  model name ('_' written as '-')
//   quad           required  quad mesh (quads only, ids below its vertex count)
//   quad_fl        "null"    feature lines of the quad mesh ("", "null", "none": none)
//   ff             required  face frames of the triangle mesh ("", "null": none)
//   fl             required  feature lines of the triangle mesh ("", "null", "none": none)
//   psi_log, param_log, tessaline_log   ""   captured logs of the three runs
//   scale          required  factor on the frames
//   out_report     required  prefix of the table file
//   out_type       "simple"  "simple" or "full" (another value writes no file)
// Returns 0 or one of quad_info_code.
int quad_info(boost::property_tree::ptree& pt);

// The failure codes of quad_info, the numbers scripts and tests know.
namespace quad_info_code {
constexpr int triangle_mesh = 1;        // the triangle mesh cannot be read
constexpr int triangle_features = 353;  // the triangle mesh's feature lines
constexpr int quad_features = 358;      // the quad mesh's feature lines
constexpr int frames = 363;             // unreadable, symmetry other than 4, or not one frame per face
constexpr int quad_mesh = 378;          // the quad mesh
constexpr int quad_statistics = 383;    // its statistics
constexpr int singularities = 400;      // the frame field's singularities
constexpr int iterations = 406;         // the iteration table of psi_log
constexpr int psi_time = 418;           // the time of psi_log
constexpr int param_time = 421;         // the time of param_log
constexpr int tessaline_time = 424;     // the time of tessaline_log
constexpr int simple_table = 475;       // writing the simple table file
constexpr int full_table = 478;         // writing the full table file
}  // namespace quad_info_code

}  // namespace morse
}  // namespace tolv
