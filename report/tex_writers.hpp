#pragma once
// LaTeX fragments for the reports: a bar histogram and line plots in the
// pgfplots notation, the figure-and-table page of one model, and the weighted
// histogram data behind the histograms. Every writer creates or truncates its
// file and returns 0 on success, 1 after an error line.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "matrix/matrix.hpp"

namespace tolv {
namespace morse {

// One plotted curve: (x, y) points in order.
typedef std::vector<std::pair<std::size_t, double>> tex_series;

// The failure codes of the LaTeX writers below.
namespace tex_file_code {
constexpr int unwritable = 1;  // the file cannot be opened
constexpr int name_count = 1;  // write_funcs_to_tex: not one name per curve, or none
}  // namespace tex_file_code

// A bar histogram of the bins in hist between lower and upper; each tick is
// labelled with the upper bound of its bin.
int write_histogram_tex(const std::string file, const std::vector<double> hist, double lower, double upper,
                        const std::string title, const std::string legend);

// One curve, plotted as (x, ln y).
int write_func_to_tex(const tex_series& f, const std::string file, const std::string legend, const std::string title);

// Several curves with one legend name each (y unchanged). Fails before
// opening the file when the counts differ or there is no name.
int write_funcs_to_tex(const std::vector<tex_series>& fs, const std::vector<std::string>& names,
                       const std::string title, const std::string file);

// Plots each data series as (i, value i) with write_funcs_to_tex. No series:
// 0, nothing written; series of different lengths or a name count that
// differs: 1; a failing write: 2737.
int make_diagram_with_data(const std::vector<std::string>& names, const std::vector<std::vector<double>>& data,
                           const std::string title, const std::string file);

// The failure codes of make_diagram_with_data.
namespace diagram_code {
constexpr int misfit = 1;            // series of different lengths or a name count that differs
constexpr int write_diagram = 2737;  // writing the diagram
}  // namespace diagram_code

// The page of one model: a figure of its five pictures (name-ff, -quad, -SJ,
// -ME, -AE), a figure of its three histograms and the statistics table with
// one title row and one data row.
int write_figure_and_data_to_tex(const std::string file, const std::string pic_name, const std::string caption,
                                 const std::string table_title, const std::string table_row);

// Weighted histogram of values over n bins between b and c: weight i (storage
// order) belongs to value i. Values within 1e-10 of b or below count in the
// left area, those within 1e-10 of c or above in the right area; the bins and
// both areas are percentages of the total weight. Sets the unweighted minimum
// and maximum and the weighted average, and prints the five figures. Returns
// 1 when there are no values, fewer weights than values, or a value lands in
// no bin (n = 0, NaN).
int analysis_data(const std::vector<double>& values, const pelmora::matrix::matrix<double>& weights, std::size_t n,
                  double b, double c, std::vector<double>& hist, double& min_v, double& ave_v, double& max_v);

// The failure codes of analysis_data.
namespace analysis_code {
constexpr int no_values = 1;     // no values
constexpr int few_weights = 1;   // fewer weights than values
constexpr int outside_bins = 1;  // a value in no bin (n = 0, NaN)
}  // namespace analysis_code

// Every value v becomes min(upper, max(lower, v)). Returns 0.
int clip_data(double lower, double upper, std::vector<double>& values);

// Every character from becomes to. Returns 0.
int replace_string(std::string& s, char from, char to);

// A model name as the text of a LaTeX table cell or title: every '_' becomes
// '-' (as the reports always wrote it), and the characters LaTeX reads as
// commands (& % $ # { } ~ ^ \\) are escaped, so a name cannot add cells, cut
// the row short or break the document.
std::string latex_name(const std::string& name);

}  // namespace morse
}  // namespace tolv
