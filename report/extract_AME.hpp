#pragma once
// Readers of captured run logs and hand-made comparison tables: the error
// statistics blocks, the singular-region lines of an extraction log, the
// method comparison table drawn as three LaTeX diagrams, and the convergence
// of Gauss-Newton runs drawn as one LaTeX figure.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>

namespace tolv {
namespace morse {

// The program: scans `log` for the blocks that follow the lines
// "# [ Run: analysis_data(metric_err" and "# [ Run: analysis_data(align_err"
// (minimum, average, maximum; a later block overwrites an earlier one) and
// writes the summary file `AME`: a label line and a value line for AE_min,
// AE_ave, AE_max, ME_min, ME_ave, ME_max, values with 3 significant digits,
// "-" for a kind whose block never occurs. Returns 0; 1 when a file cannot
// be opened.
int extract_AME(boost::property_tree::ptree& pt);

// The program: reads the method comparison `table` ('&'-separated cells; the
// title row names the "Metric", "Align" and "IT" columns, cell 1 of a data
// row the method "full", "single" or "random") and draws the metric,
// alignment and iteration values of each method into ME_diagram, AE_diagram
// and ITS_diagram. Empty and blank lines are skipped. Returns 0; 1 when the table
// cannot be opened, has no title or a row names no method; 2841, 2842, 2843
// when a diagram fails (the methods have different row counts).
int get_quality_diagram_with_table(boost::property_tree::ptree& pt);

// The program: the Gauss-Newton tables of log_A, log_B and log_C (default
// "null": an empty series) as one figure of ln(objective) per iteration in
// out_tex, titled mesh_name ('_' written as '-'), with the legends A_legend,
// B_legend and C_legend (default "null"). Returns 0; 1821, 1822, 1823 when a
// log cannot be opened; 1835 when the figure cannot be written.
int solver_cmp_tex(const boost::property_tree::ptree& pt);

// From an extraction log: the number of singular-region triangles and their
// share of the area in percent (the line after the count). Both stay 0 when
// the lines are absent or too short to hold the numbers. Returns 0; 1 when
// the log cannot be opened.
int get_SR_triangle_info(const std::string log, std::size_t& count, double& percent);

// From an extraction log: the cut-out singular region's area (the number
// before " / " on the "SR area / ALl area" line); unchanged when the line is
// absent. Returns 0; 1 when the log cannot be opened.
int read_SR_RR_info(const std::string log, double& area);

// The failure codes of the program "extract_AME".
namespace extract_AME_code {
constexpr int read_log = 1;       // log cannot be opened
constexpr int write_summary = 1;  // AME cannot be opened
}  // namespace extract_AME_code

// The failure codes of the program "get_quality_diagram_with_table".
namespace quality_diagram_code {
constexpr int read_table = 1;             // the table cannot be opened
constexpr int table_title = 1;            // the table has no title row
constexpr int unknown_method = 1;         // a row names no method
constexpr int metric_diagram = 2841;      // the metric distortion diagram
constexpr int align_diagram = 2842;       // the alignment distortion diagram
constexpr int iterations_diagram = 2843;  // the iterations diagram
}  // namespace quality_diagram_code

// The failure codes of the program "solver_cmp_tex".
namespace solver_cmp_code {
constexpr int read_log_A = 1821;  // log_A cannot be opened; log_B and log_C give the next two
constexpr int write_tex = 1835;   // writing out_tex
}  // namespace solver_cmp_code

// The failure code of get_SR_triangle_info and read_SR_RR_info.
namespace sr_log_code {
constexpr int read_log = 1;  // the log cannot be opened
}  // namespace sr_log_code
}  // namespace morse
}  // namespace tolv
