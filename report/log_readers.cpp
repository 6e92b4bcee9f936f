/*
 * Pulls figures out of plain-text run logs line by line. get_timecost scans for the first line
 * that looks like a GNU time summary and hands it to parse_time_line, which finds fields by their
 * suffix and turns the elapsed clock field into seconds. get_solver_data walks the log in or out
 * of an iteration table, and Gauss_Newton_solver_report counts the rows it collects.
 */
#include "report/log_readers.hpp"

#include "platform/pelmora/input_file.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace tolv {
namespace morse {

namespace {

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The number that a whitespace-separated token of the line starts with when
// the token ends in suffix.
bool number_before(const std::string& line, const std::string& suffix, std::string& number)
{
  std::istringstream in(line);
  std::string token;
  while (in >> token)
    if (token.size() > suffix.size() && token.compare(token.size() - suffix.size(), suffix.size(), suffix) == 0) {
      number = token.substr(0, token.size() - suffix.size());
      return true;
    }
  return false;
}

bool to_double(const std::string& text, double& value)
{
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // Succeeds only when strtod consumed the whole text, so "5x" fails.
  return end == text.c_str() + text.size();
}

}  // namespace

bool parse_time_line(const std::string& line, double& real, double& cpu)
{
  std::string user_text, system_text, elapsed_text;
  double user = 0, system = 0;
  if (!number_before(line, "user", user_text) || !number_before(line, "system", system_text) ||
      !number_before(line, "elapsed", elapsed_text) || !to_double(user_text, user) || !to_double(system_text, system))
    return false;
  // m:ss.ss below an hour, h:mm:ss from an hour on.
  double seconds = 0;
  int fields = 0;
  std::istringstream parts(elapsed_text);
  std::string part;
  while (std::getline(parts, part, ':')) {
    double value = 0;
    if (!to_double(part, value) || ++fields > 3) return false;
    // Each colon field shifts the running total by 60. Example: "1:05.25" gives 65.25, and
    // "1:02:03" gives 3723.
    seconds = 60 * seconds + value;
  }
  // A single field with no colon is rejected.
  if (fields < 2) return false;
  cpu = user + system;
  real = seconds;
  return true;
}

int get_timecost(const std::string& log, double& real, double& cpu)
{
  if (!pelmora::regular_input(log, "read time cost")) return -1;
  std::ifstream in(log);
  if (!in) {
    std::cerr << "-- [ ERROR ] can not open the file: " << log << std::endl;
    return -1;
  }
  real = -1;
  cpu = -1;
  std::string line;
  while (std::getline(in, line))
    if (has(line, "user") && has(line, "system") && has(line, "CPU")) {
      // Only the first candidate line is parsed; if it fails, both outputs go back to -1 and later
      // lines are not tried.
      if (!parse_time_line(line, real, cpu)) {
        real = -1;
        cpu = -1;
      }
      break;
    }
  return 0;
}

int get_solver_data(const std::string& log, std::vector<std::pair<std::uint64_t, double>>& rows)
{
  if (log == "null") return 0;
  if (!pelmora::regular_input(log, "read solver data")) return solver_data_code::read_log;
  std::ifstream in(log);
  if (!in) {
    std::cerr << "# [ ERROR ] can not open file: " << log << std::endl;
    return solver_data_code::read_log;
  }
  std::string line;
  bool in_table = false;
  while (std::getline(in, line)) {
    if (!in_table) {
      if (has(line, "GN-Iter")) {
        std::getline(in, line);  // the rule under the header
        in_table = true;
      }
      continue;
    }
    if (line.empty() || has(line, "-------")) {
      in_table = false;
      continue;
    }
    std::istringstream row(line);
    std::uint64_t iteration = 0;
    double objective = 0;
    // Skipping whitespace first lets peek see the row's first real character, so a leading '-'
    // ends the table instead of reaching the unsigned iteration read.
    row >> std::ws;
    if (row.peek() == '-' || !(row >> iteration >> objective)) {
      in_table = false;
      continue;
    }
    rows.emplace_back(iteration, objective);
  }
  return 0;
}

int Gauss_Newton_solver_report(const std::string, const std::string log, std::uint64_t& iterations, const std::string)
{
  std::vector<std::pair<std::uint64_t, double>> rows;
  if (get_solver_data(log, rows)) return solver_report_code::read_log;
  iterations = static_cast<std::uint64_t>(rows.size()) - 1;
  return 0;
}

}  // namespace morse
}  // namespace tolv
