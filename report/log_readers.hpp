#pragma once
// Readers of captured run logs: the CPU and real seconds of the GNU time
// summary line, and the rows of the Gauss-Newton iteration tables.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolv {
namespace morse {

// Parses a GNU time summary line ("12.00user 3.50system 1:05.25elapsed
// 99%CPU ..."): CPU = user + system seconds, real = the elapsed time given as
// m:ss or h:mm:ss. False (outputs untouched) when a field is missing.
bool parse_time_line(const std::string& line, double& real, double& cpu);

// Real and CPU seconds from the first line of the log that mentions "user",
// "system" and "CPU"; both -1 when there is no such line. 0 after reading,
// -1 (outputs untouched) when the log cannot be opened.
int get_timecost(const std::string& log, double& real, double& cpu);

// Appends (iteration, objective) of every row of every Gauss-Newton table of
// the log: a table starts two lines below a line holding "GN-Iter" and ends
// at an empty line, a line holding "-------", a line that does not start
// with the two numbers, or the end of the file. The name "null" reads
// nothing. 0, or 1 when the log cannot be opened.
int get_solver_data(const std::string& log, std::vector<std::pair<std::uint64_t, double>>& rows);

// The failure code of get_solver_data.
namespace solver_data_code {
constexpr int read_log = 1;  // the log cannot be opened
}  // namespace solver_data_code

// Iteration count = rows of all tables - 1, unsigned (2^64 - 1 for a log
// without a table). 0, or 2241 when the log cannot be read. The model name
// and the report prefix are not used.
int Gauss_Newton_solver_report(const std::string model_name, const std::string log, std::uint64_t& iterations,
                               const std::string report_prefix);

// The failure code of Gauss_Newton_solver_report.
namespace solver_report_code {
constexpr int read_log = 2241;  // the log cannot be read
}  // namespace solver_report_code

}  // namespace morse
}  // namespace tolv
