/*
 * Scans captured run logs and a hand-made comparison table line by line, and turns what it finds
 * into summary files and LaTeX diagrams. Each public program reads its options from the property
 * tree into a small settings struct. A worker function on that struct then does the file work and
 * returns 0 or a failure code from the header's code namespaces. read_block, table_cells and
 * leading_number are the shared parsers; they throw nothing, and a value they cannot parse becomes
 * 0. The SR readers stop at the first matching line of a log.
 */
#include "report/extract_AME.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <vector>

#include "platform/pelmora/input_file.hpp"
#include "platform/pelmora/options.hpp"
#include "report/log_readers.hpp"
#include "report/tex_writers.hpp"
#include "platform/pelmora/output_file.hpp"

namespace tolv {
namespace morse {

namespace {

// One statistics block: the three lines after a marker, each value the field
// after the first three words. A missing or malformed value reads as 0.
void read_block(std::istream& in, double out[3])
{
  // Each of the three lines holds one statistic: minimum, then average, then maximum. When input
  // runs out, the current entry is set to 0 and the later entries keep whatever they held before
  // the call.
  for (int k = 0; k < 3; ++k) {
    out[k] = 0;
    std::string line, word;
    if (!std::getline(in, line)) return;
    std::istringstream ss(line);
    // The first three words are labels. A line with fewer words leaves ss failed, so the read
    // below fails and the entry is 0.
    ss >> word >> word >> word;
    if (!(ss >> out[k])) out[k] = 0;
  }
}

// The cells of a table line ('&'-separated), from cell 1 on.
std::vector<std::string> table_cells(std::string line)
{
  // Turning '&' into line breaks lets getline split the cells, blanks kept: "full & 0.3 & 12"
  // gives "full ", " 0.3 " and " 12". A trailing '&' adds no empty cell.
  replace_string(line, '&', '\n');
  std::vector<std::string> cells;
  std::istringstream ss(line);
  for (std::string cell; std::getline(ss, cell);) cells.push_back(cell);
  return cells;
}

// Reads the number at the start of a cell after any leading blanks, so " 0.3 " gives 0.3 and " 12
// (s)" gives 12. A cell that starts with no number gives 0.
template <typename T>
T leading_number(const std::string& cell)
{
  std::istringstream ss(cell);
  T v = 0;
  if (!(ss >> v)) v = 0;
  return v;
}

// The options of the program extract_AME.
struct extract_AME_settings {
  std::string log, ame;
};

extract_AME_settings read_extract_AME_settings(const boost::property_tree::ptree& pt)
{
  extract_AME_settings s;
  s.log = pelmora::option_string(pt, "log");
  s.ame = pelmora::option_string(pt, "AME");
  return s;
}

// The program extract_AME on its settings.
int extract_AME_files(const extract_AME_settings& s)
{
  // Failing the regular_input check and failing to open return the same code, 1.
  if (!pelmora::regular_input(s.log, "extract AME")) return extract_AME_code::read_log;
  std::ifstream in(s.log);
  if (!in) {
    std::cerr << "-- [ ERROR ] can not open file: " << s.log << std::endl;
    return extract_AME_code::read_log;
  }
  double me[3] = {0, 0, 0}, ae[3] = {0, 0, 0};
  bool has_me = false, has_ae = false;
  // read_block consumes the three lines after a marker, so those lines are never tested as markers
  // themselves. A later marker of the same kind overwrites the earlier values.
  for (std::string line; std::getline(in, line);) {
    if (line.find("# [ Run: analysis_data(metric_err") != std::string::npos) {
      read_block(in, me);
      has_me = true;
      std::cout << "ME: " << me[0] << ", " << me[1] << ", " << me[2] << std::endl;
    } else if (line.find("# [ Run: analysis_data(align_err") != std::string::npos) {
      read_block(in, ae);
      has_ae = true;
      std::cout << "AE: " << ae[0] << ", " << ae[1] << ", " << ae[2] << std::endl;
    }
  }

  pelmora::output_file out(s.ame);
  if (!out) {
    std::cerr << "-- [ ERROR ] can not open file: " << s.ame << std::endl;
    return extract_AME_code::write_summary;
  }
  // With the default float format, precision 3 means three significant digits, so 0.123456 is
  // written as 0.123.
  out.precision(3);
  const char* labels[6] = {"AE_min", "AE_ave", "AE_max", "ME_min", "ME_ave", "ME_max"};
  // Entries 0 to 2 come from the alignment block and entries 3 to 5 from the metric block at k -
  // 3. Each label has its own line, followed by its value or "-".
  for (int k = 0; k < 6; ++k) {
    out << labels[k] << "\n";
    if (k < 3 ? has_ae : has_me)
      out << (k < 3 ? ae[k] : me[k - 3]) << "\n";
    else
      out << "-\n";
  }
  return 0;
}

// The options of the program get_quality_diagram_with_table.
struct quality_diagram_settings {
  std::string table, me_file, ae_file, its_file;
};

quality_diagram_settings read_quality_diagram_settings(const boost::property_tree::ptree& pt)
{
  quality_diagram_settings s;
  s.table = pelmora::option_string(pt, "table");
  s.me_file = pelmora::option_string(pt, "ME_diagram");
  s.ae_file = pelmora::option_string(pt, "AE_diagram");
  s.its_file = pelmora::option_string(pt, "ITS_diagram");
  return s;
}

// The program get_quality_diagram_with_table on its settings.
int quality_diagram_files(const quality_diagram_settings& s)
{
  if (!pelmora::regular_input(s.table, "quality diagram")) return quality_diagram_code::read_table;
  std::ifstream in(s.table);
  if (!in) {
    std::cerr << "-- [ ERROR ] can not open the file: " << s.table << std::endl;
    return quality_diagram_code::read_table;
  }
  std::string line;
  if (!std::getline(in, line) || line.empty()) {
    std::cerr << "-- [ ERROR ] can not get right table title." << std::endl;
    return quality_diagram_code::table_title;
  }
  // none is the largest size_t and never equals a 1-based cell id, so a column missing from the
  // title is never read.
  const size_t none = std::numeric_limits<size_t>::max();
  size_t me_id = none, ae_id = none, it_id = none;
  const std::vector<std::string> title = table_cells(line);
  // Ids are i + 1 to match the 1-based numbering of data cells. The tests run in the order Metric,
  // Align, IT, so a title cell naming both Metric and Align counts as Metric. When several cells
  // match the same word, the last one wins.
  for (size_t i = 0; i < title.size(); ++i) {
    if (title[i].find("Metric") != std::string::npos)
      me_id = i + 1;
    else if (title[i].find("Align") != std::string::npos)
      ae_id = i + 1;
    else if (title[i].find("IT") != std::string::npos)
      it_id = i + 1;
  }
  std::cout << "-- AE id: " << ae_id << "\n-- ME id: " << me_id << "\n-- IT id : " << it_id << std::endl;

  // Per method group: metric, alignment and iteration values, one per row.
  std::vector<std::vector<double>> metric(3), align(3), iters(3);
  // Each data row adds one value to every list of its group. The value is 0 for a column that is
  // absent from the title or unparsable, so the three lists of a group stay equal in length.
  while (std::getline(in, line)) {
    // A line of blanks (or the carriage return of a CRLF file) holds no row.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    double m = 0, a = 0;
    size_t its = 0, group = 0;
    const std::vector<std::string> cells = table_cells(line);
    for (size_t i = 0; i < cells.size(); ++i) {
      const std::string& cell = cells[i];
      const size_t id = i + 1;
      // Cell 1 picks the group. It is still tested against the column ids below, so a title column
      // at id 1 would be parsed from this same cell.
      if (id == 1) {
        if (cell.find("full") != std::string::npos)
          group = 0;
        else if (cell.find("single") != std::string::npos)
          group = 1;
        else if (cell.find("random") != std::string::npos)
          group = 2;
        else {
          std::cerr << "-- [ ERROR ] can not find the right psi method! current string is : " << cell << std::endl;
          return quality_diagram_code::unknown_method;
        }
      }
      if (id == ae_id)
        a = leading_number<double>(cell);
      else if (id == me_id)
        m = leading_number<double>(cell);
      else if (id == it_id)
        its = leading_number<size_t>(cell);
    }
    metric[group].push_back(m);
    align[group].push_back(a);
    iters[group].push_back(static_cast<double>(its));
  }

  // The names follow the group indices: 0 full, 1 single, 2 random.
  const std::vector<std::string> names = {"Pre-Eigen", "Single", "Random"};
  if (make_diagram_with_data(names, metric, "Metric Distortion", s.me_file) != 0)
    return quality_diagram_code::metric_diagram;
  if (make_diagram_with_data(names, align, "Align Distortion", s.ae_file) != 0)
    return quality_diagram_code::align_diagram;
  if (make_diagram_with_data(names, iters, "Iterations", s.its_file) != 0)
    return quality_diagram_code::iterations_diagram;
  return 0;
}

// The options of the program solver_cmp_tex: the logs and legends A, B, C.
struct solver_cmp_settings {
  std::string mesh_name;
  std::string logs[3];
  std::vector<std::string> legends;
  std::string out_tex;
};

solver_cmp_settings read_solver_cmp_settings(const boost::property_tree::ptree& pt)
{
  solver_cmp_settings s;
  s.mesh_name = pelmora::option_string(pt, "mesh_name");
  s.logs[0] = pelmora::option_string(pt, "log_A");
  s.logs[1] = pelmora::option_string(pt, "log_B");
  s.logs[2] = pelmora::option_string(pt, "log_C", "null");
  s.legends = {pelmora::option_string(pt, "A_legend"), pelmora::option_string(pt, "B_legend"),
               pelmora::option_string(pt, "C_legend", "null")};
  s.out_tex = pelmora::option_string(pt, "out_tex");
  return s;
}

// The program solver_cmp_tex on its settings.
int solver_cmp_files(const solver_cmp_settings& s)
{
  const std::string title = latex_name(s.mesh_name);

  std::vector<tex_series> series(3);
  for (int k = 0; k < 3; ++k) {
    // Failure codes run 1821, 1822 and 1823 for logs A, B and C by offset k. Each objective is
    // replaced by its natural logarithm, so an objective of e^2 plots as 2.
    if (get_solver_data(s.logs[k], series[k]) != 0) return solver_cmp_code::read_log_A + k;
    for (auto& point : series[k]) point.second = std::log(point.second);
  }
  if (write_funcs_to_tex(series, s.legends, title, s.out_tex) != 0) return solver_cmp_code::write_tex;
  std::cout << "-- write solver cmp tex to: " << s.out_tex << std::endl;
  return 0;
}

}  // namespace

int extract_AME(boost::property_tree::ptree& pt) { return extract_AME_files(read_extract_AME_settings(pt)); }

int get_quality_diagram_with_table(boost::property_tree::ptree& pt)
{
  return quality_diagram_files(read_quality_diagram_settings(pt));
}

int solver_cmp_tex(const boost::property_tree::ptree& pt) { return solver_cmp_files(read_solver_cmp_settings(pt)); }

int get_SR_triangle_info(const std::string log, size_t& count, double& percent)
{
  if (!pelmora::regular_input(log, "read SR triangle info")) return sr_log_code::read_log;
  std::ifstream in(log);
  if (!in) {
    std::cerr << "-- [ ERROR ] can not open file: " << log << std::endl;
    return sr_log_code::read_log;
  }
  // Both outputs are reset before the scan, so they read 0 unless a complete pair of lines is
  // found. Only the first label line is used.
  count = 0;
  percent = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t p = line.find("SR triangle number");
    if (p == std::string::npos) continue;
    // The numbers start after the label and one separator, at p + 19 on
    // both lines; a shorter line holds no number.
    const size_t col = p + 19;
    // With the label at p = 0, col is 19: the label's 18 characters plus one separator. The count
    // comes from this line and the percentage from the next line at the same column.
    std::string next;
    if (line.size() < col || !std::getline(in, next) || next.size() < col) break;
    count = leading_number<size_t>(line.substr(col));
    percent = leading_number<double>(next.substr(col));
    break;
  }
  return 0;
}

int read_SR_RR_info(const std::string log, double& area)
{
  if (!pelmora::regular_input(log, "read SR area")) return sr_log_code::read_log;
  std::ifstream in(log);
  if (!in) {
    std::cerr << "-- [ ERROR ] can not open file: " << log << std::endl;
    return sr_log_code::read_log;
  }
  // Only a line whose first two words are exactly "SR" and "area" matches. Four more words are
  // skipped and the next token is the area. The scan stops at the first match, and area keeps its
  // old value if no number follows.
  for (std::string line; std::getline(in, line);) {
    std::istringstream ss(line);
    std::string w1, w2, skip;
    if (!(ss >> w1 >> w2) || w1 != "SR" || w2 != "area") continue;
    ss >> skip >> skip >> skip >> skip;
    double v;
    if (ss >> v) area = v;
    break;
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
