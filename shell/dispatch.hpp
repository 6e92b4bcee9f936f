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
  const char* about = "";      // one line for the program list
};

// The exit status of a failed run: an empty or unknown prog, a command line
// that cannot be read, a failing program or an escaped exception.
constexpr int failed_status = 1;

// The exit status of a run whose outputs are refused before it starts.
constexpr int output_refused_status = failed_status;

// A failing status of one program that the executable passes on as an exit
// status of its own, so that a script can tell that failure from the others.
struct passed_status {
  const char* prog;
  int status;
  int exit_status;
};

// Reads the command line into an option tree and runs the first entry whose
// name equals prog. Returns the exit status: 0 when the program succeeds,
// 1 for an empty or unknown prog, a failing program or an escaped exception;
// a status listed in `passed` for that program gives its exit status instead,
// without the "run" line (the program's own line names the refusal).
// Without arguments the program list (one line each, and the page of docs/
// that describes their options, `options_address`) goes to the standard output
// first, and the status is 1 as for any missing prog. An argument "help",
// "--help" or "-h" asks for help: with a prog, that program's options from
// its table, else the program list; status 0 (1 for an unknown prog).
// Before a program runs, each name it does not read gets one warning line
// naming the nearest name it reads (the count goes to the run's summary),
// and the output files its table names are checked (outputs_of,
// pelmora::outputs_usable): a refused one ends the run with one line and
// output_refused_status before any input is opened.
int dispatch(int argc, char* argv[], const std::vector<program_entry>& table,
             const std::vector<passed_status>& passed = {}, const char* options_address = "");

// Programs that tessaline-tools runs (the analysis and helper programs).
const std::vector<program_entry>& tool_programs();

}  // namespace tolv::shell
