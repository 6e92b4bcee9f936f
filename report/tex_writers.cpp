/*
 * Writes report fragments as LaTeX with pgfplots: bar histograms, single and multi-curve line
 * plots, and a figure-and-table page. Each goes into a pelmora::output_file that is checked before
 * any text is written. make_diagram_with_data turns equal-length value series into index-keyed
 * curves and passes them to write_funcs_to_tex. analysis_data turns weighted values into the bin
 * percentages that write_histogram_tex draws. latex_name and replace_string prepare names for the
 * generated text, and clip_data bounds values before they are binned.
 */
#include "report/tex_writers.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include "platform/pelmora/output_file.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

namespace {

// The opening lines shared by the line plots.
void write_plot_head(std::ofstream& out, const std::string& title)
{
  // Opens the tikzpicture and the axis and leaves both open; each caller adds its plots and legend
  // and then closes the axis and the picture.
  out << "\\begin{tikzpicture}\n"
      << "\\begin{axis}\n"
      << "[\n"
      << "title style={at={(0.5,0)},anchor=north,yshift=51},\n"
      << "title=\\small{" << title << "},\n"
      << "height=3.2cm,\n"
      << "width=0.26\\textwidth,\n"
      << "]\n";
}

}  // namespace

int write_histogram_tex(const std::string file, const std::vector<double> hist, double lower, double upper,
                        const std::string title, const std::string legend)
{
  pelmora::output_file out(file);
  if (!out) {
    std::cerr << "-- [ ERROR ] can not open file : " << file << std::endl;
    return tex_file_code::unwritable;
  }
  const std::size_t n = hist.size();
  // Width of one bin. The labels below are upper bin bounds, so lower 0, upper 1 and four bins
  // give 0.25, 0.5, 0.75 and 1; an empty hist writes only the label upper and the point (0, 0).
  const double step = (upper - lower) / n;
  out << "\\begin{tikzpicture}\n"
      << "\\begin{axis}[\n"
      << "ybar interval=0.7,ybar legend, xtick align=outside,title style={at={(0.5,0)},anchor=north,yshift=51},\n"
      << "title=\\small{" << title << "},\n"
      << "ymin=0, axis x line*=left,enlarge x limits=false,grid=major,height=3cm,width=0.15\\textwidth,\n"
      << "xtick={0,1,2,3,4,5,6,7,8,9,10,11},\n"
      << "xticklabels={";
  for (std::size_t i = 1; i < n; ++i) out << "$" << lower + i * step << "$,";
  out << "$" << upper << "$},\n"
      << "xticklabel style={inner sep=0pt,anchor=north east, font=\\tiny,rotate=45},\n"
      << "yticklabel style={font=\\tiny,},]\n"
      << "\\addplot[blue, fill=blue] coordinates {\n";
  for (std::size_t i = 0; i < n; ++i) out << "(" << i << "," << hist[i] << ")\n";
  // Under ybar interval each point starts a bar that ends at the next point, so the extra point
  // (n, 0) closes the last bin.
  out << "(" << n << ",0)\n"
      << "};\n"
      << "\\legend{\\tiny{" << legend << "}}\\end{axis}\\end{tikzpicture}\n";
  return 0;
}

int write_func_to_tex(const tex_series& f, const std::string file, const std::string legend, const std::string title)
{
  pelmora::output_file out(file);
  if (!out) {
    std::cerr << "[ ERROR ] can not open file: " << file << std::endl;
    return tex_file_code::unwritable;
  }
  write_plot_head(out, title);
  out << "\\addplot+[sharp plot] coordinates {\n";
  // The y value is plotted as its natural log, so it must be positive: 0 gives -inf and a negative
  // value gives NaN.
  for (const auto& p : f) out << "(" << p.first << "," << std::log(p.second) << ")\n";
  out << "};\n"
      << "\\legend{\\tiny{" << legend << "}}\n"
      << "\\end{axis}\n"
      << "\\end{tikzpicture}\n";
  return 0;
}

int write_funcs_to_tex(const std::vector<tex_series>& fs, const std::vector<std::string>& names,
                       const std::string title, const std::string file)
{
  // Both checks come before the file is opened, so a rejected call leaves any existing file
  // untouched.
  if (fs.size() != names.size()) {
    std::cout << "-- [ ERROR ] the FS is not compatible with FS_name." << std::endl;
    return tex_file_code::name_count;
  }
  // The legend starts with the first name.
  if (names.empty()) {
    std::cout << "-- [ ERROR ] there is no FS_name for the legend." << std::endl;
    return tex_file_code::name_count;
  }
  pelmora::output_file out(file);
  if (!out) {
    std::cerr << "[ ERROR ] can not open file: " << file << std::endl;
    return tex_file_code::unwritable;
  }
  write_plot_head(out, title);
  for (const auto& f : fs) {
    out << "\\addplot+[sharp plot, mark size=1.0pt] coordinates {\n";
    for (const auto& p : f) out << "(" << p.first << "," << p.second << ")\n";
    out << "};\n";
  }
  // Legend entries follow the order of the curves, separated by commas, with no comma before the
  // first.
  out << "\\legend{\\tiny{" << names[0] << "}";
  for (std::size_t k = 1; k < names.size(); ++k) out << ",\\tiny{" << names[k] << "}";
  out << "}\n \\end{axis}\n \\end{tikzpicture}\n";
  return 0;
}

int make_diagram_with_data(const std::vector<std::string>& names, const std::vector<std::vector<double>>& data,
                           const std::string title, const std::string file)
{
  // With no series the function returns before any check, and no file is created or truncated.
  if (data.empty()) return 0;
  const std::size_t len = data[0].size();
  for (const auto& d : data) {
    if (d.size() != len) {
      std::cerr << "-- [ ERROR ] " << title << " not compatible!" << std::endl;
      return diagram_code::misfit;
    }
  }
  // The size is printed only after every series matches the first one's length. The name count is
  // checked next, so names cannot be empty here and write_funcs_to_tex's own name check never
  // decides the result.
  std::cout << "-- " << title << " data size: " << len << std::endl;
  if (names.size() != data.size()) {
    std::cerr << "-- [ ERROR ] data is not compatible with name." << std::endl;
    return diagram_code::misfit;
  }
  std::vector<tex_series> fs(data.size());
  for (std::size_t k = 0; k < data.size(); ++k) {
    fs[k].reserve(len);
    // x is the sample index i, so series k becomes (0, data[k][0]), (1, data[k][1]), and so on.
    for (std::size_t i = 0; i < len; ++i) fs[k].emplace_back(i, data[k][i]);
  }
  // Any nonzero status from the writer becomes write_diagram.
  return write_funcs_to_tex(fs, names, title, file) ? diagram_code::write_diagram : 0;
}

int write_figure_and_data_to_tex(const std::string file, const std::string pic_name, const std::string caption,
                                 const std::string table_title, const std::string table_row)
{
  pelmora::output_file out(file);
  if (!out) {
    std::cout << "-- [ ERROR ] can not open file : " << file << std::endl;
    return tex_file_code::unwritable;
  }
  const std::string& N = pic_name;
  // table_title and table_row are written unescaped, so their cells must match the ten columns of
  // the tabular; names placed in them go through latex_name first.
  out << "\\begin{figure}[htb]\n \\centering \n \\begin{tabular}{ccccc} \n"
      << "\\PicW{0.2}{" << N << "-ff} &\\PicW{0.2}{" << N << "-quad} &\\PicW{0.2}{" << N << "-SJ} &\\PicW{0.2}{" << N
      << "-ME} &\\PicW{0.2}{" << N << "-AE} \\\\ \n"
      << "Frame field & Quad result  & Scaled Jacobian &Metric error & Frame alignment error \n"
      << "\\end{tabular}\n"
      << "\\caption{" << caption << " results.}\n"
      << "\\end{figure}\n"
      << "\\begin{figure}[htb]\n \\centering \n \\begin{tabular}{ccc}\n"
      << "\\PicTex{" << N << "-ME} &\\PicTex{" << N << "-AE} &\\PicTex{" << N << "-SJ} \\\\ \n"
      << " Metric Error & Frame align Error & Scaled Jacobian \n"
      << "\\end{tabular}\n"
      << "\\caption{" << caption << ": histogram distribution }\n"
      << "\\end{figure}\n"
      << "\\begin{table}[htb] \n \\scriptsize\\centering \n \\begin{tabular}{|l|c|c|c|c|c|c|c|c|c|}\n"
      << "\\hline \n"
      << table_title << "\\\\ \n"
      << "\\hline \n"
      << table_row << "\\\\ \n \\hline\n \\end{tabular} \n"
      << "\\caption{" << caption << " statistics.}\n"
      << "\\end{table}\n";
  return 0;
}

int analysis_data(const std::vector<double>& values, const pelmora::matrix::matrix<double>& weights, std::size_t n,
                  double b, double c, std::vector<double>& hist, double& min_v, double& ave_v, double& max_v)
{
  if (values.empty()) {
    std::cerr << "-- there is no data." << std::endl;
    return analysis_code::no_values;
  }
  if (weights.size() < static_cast<pelmora::matrix::size_type>(values.size())) {
    std::cerr << "-- [ ERROR ] there are " << weights.size() << " weights for " << values.size() << " values."
              << std::endl;
    return analysis_code::few_weights;
  }
  // Minimum and maximum cover every value, including values outside [b, c] that land in the side
  // areas.
  const auto mm = std::minmax_element(values.begin(), values.end());
  min_v = *mm.first;
  max_v = *mm.second;
  // Bin width. With n = 0 it is infinite, so every in-range value gets k = 0, which then fails the
  // k < n test.
  const double width = (c - b) / n;
  hist.assign(n, 0.0);
  double sum = 0, total = 0, left = 0, right = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double x = values[i], w = weights(i);
    sum += w * x;
    total += w;
    // The tolerance sends a value equal to b to the left area and a value equal to c to the right
    // area.
    if (x < b + tolv::zero_tolerance) {
      left += w;
    } else if (x > c - tolv::zero_tolerance) {
      right += w;
    } else {
      // Adding the tolerance before floor keeps a value on an inner bin edge from dropping into
      // the bin below through rounding: b = 0, c = 1, n = 4 and x = 0.5 give floor(2 + tolerance),
      // which is bin 2.
      const double k = std::floor((x - b) / width + tolv::zero_tolerance);
      // On this return min_v and max_v are already set, hist holds the weights added so far, and
      // ave_v is unchanged.
      if (!(k >= 0 && k < n)) return analysis_code::outside_bins;  // also n = 0 and NaN values
      hist[static_cast<std::size_t>(k)] += w;
    }
  }
  ave_v = sum / total;
  // total includes both side areas, so the bins plus the left and right percentages add up to 100.
  for (double& h : hist) h = h / total * 100;
  std::cout << "-- minimum : " << min_v << "\n-- average : " << ave_v << "\n-- maximum : " << max_v
            << "\n-- left  value area (%): " << left / total * 100
            << "\n-- right value area (%): " << right / total * 100 << std::endl;
  return 0;
}

int clip_data(double lower, double upper, std::vector<double>& values)
{
  // max is applied first and min last, so when lower exceeds upper every value becomes upper:
  // lower 2, upper 1 and v = 0 give 1.
  for (double& v : values) v = std::min(upper, std::max(lower, v));
  return 0;
}

int replace_string(std::string& s, char from, char to)
{
  std::replace(s.begin(), s.end(), from, to);
  return 0;
}

std::string latex_name(const std::string& name)
{
  std::string out;
  // Each input character produces one or more output characters: 'a_b&c' becomes 'a-b\&c'.
  for (const char c : name) {
    switch (c) {
      case '_':
        out += '-';
        break;
      case '&':
      case '%':
      case '$':
      case '#':
      case '{':
      case '}':
        out += '\\';
        out += c;
        break;
      case '~':
        // The empty group ends the command word, so letters that follow are printed rather than
        // read as part of the command name.
        out += "\\textasciitilde{}";
        break;
      case '^':
        out += "\\textasciicircum{}";
        break;
      case '\\':
        out += "\\textbackslash{}";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace morse
}  // namespace tolv
