#pragma once
// Runs one program chosen by the option "prog".
#include <boost/property_tree/ptree.hpp>

#include <vector>

namespace tolv::shell {

using program_function = int (*)(boost::property_tree::ptree&);

struct program_entry {
  const char* prog;            // value of the option prog
  program_function run;        // the program function
  const char* qualified_name;  // printed after "# [ ERROR ] run " on failure
};

// Reads the command line into an option tree and runs the first entry whose
// name equals prog. Returns the exit status: 0 when the program succeeds,
// 1 for an empty or unknown prog, a failing program or an escaped exception.
int dispatch(int argc, char* argv[], const std::vector<program_entry>& table);

// Programs that tessaline-tools runs (the analysis and helper programs).
const std::vector<program_entry>& tool_programs();

}  // namespace tolv::shell
