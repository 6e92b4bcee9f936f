#pragma once
// The options each program reads, one table per program: name, default as
// text, one-line meaning, and for an option that names output files, which
// files the program writes there. The same table gives the program's help,
// the warning for a name the program does not read and the check of every
// output before any input is opened.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/pelmora/output_check.hpp"

namespace tolv::shell {

// The files a program writes at the path an option names: the path followed
// by each of `suffixes` ("" the path itself, ".fl" its feature lines; a
// suffix may hold "{option}", replaced by that option's value; one that
// starts with "~" follows the path without its own suffix, as
// morse::output_stem cuts it). With `mesh`
// the path itself is written by the mesh writer, which takes the format from
// its suffix. A `when` of "option=value[,value...]" (several joined by " ")
// writes the files only when each of those options has one of the values
// (its table default when not given); the option is then required.
struct output_files {
  std::vector<const char*> suffixes;
  bool mesh = false;
  const char* when = "";
};

struct option_row {
  const char* name;
  const char* default_text;  // "required" for an option without default
  const char* meaning;
  output_files output = {};  // no suffixes: the option names no output
};

// The files of an output row: `suffixes` after the path; `mesh_output` the
// same for a path that the mesh writer writes.
output_files output(std::initializer_list<const char*> suffixes = {""}, const char* when = "");
output_files mesh_output(std::initializer_list<const char*> suffixes = {""}, const char* when = "");

using option_table = std::vector<option_row>;

// Rows of several groups in order (a program that runs another's steps reads
// that program's options too).
option_table joined(std::initializer_list<option_table> groups);

// The table of the program named prog, of tessaline or of tessaline-tools;
// nullptr for a name of neither.
const option_table* options_of(const std::string& prog);

// The same for the programs of tessaline-tools alone.
const option_table* tool_options_of(const std::string& prog);

// The option names the command line gave (a nested path "a.b" as one name),
// the dispatcher_options left out, in the tree's order.
std::vector<std::string> given_option_names(const boost::property_tree::ptree& tree);

// What the dispatcher itself reads for every program: the program's name and
// debug=1 (developer detail, such as matrix dumps, on the error stream).
inline const char* const dispatcher_options[] = {"prog", "debug"};

// The name of the table nearest to `name`: one within a small edit distance
// (a letter missing, added, changed or two swapped, case ignored; two edits
// for names of five letters and more), the first of the table at the least
// distance; "" when none is that close.
std::string nearest_option(const std::string& name, const option_table& table);

// Warns on the error stream, one line a name, of each given name that `table`
// does not hold ("-- [ WARNING ] option quad is not read by pipeline; did you
// mean quads?"); past `max_lines` names, one line counts the rest. Returns
// the count of such names.
size_t warn_unknown_options(const boost::property_tree::ptree& tree, const std::string& prog, const option_table& table,
                            std::ostream& err, size_t max_lines = 20);

// argv without the words that ask for help ("help", "--help", "-h");
// argv[0] is kept.
std::vector<char*> without_help_words(int argc, char* argv[]);

// The output files that the options of `tree` name for a program with that
// table, in the table's order, for pelmora::outputs_usable: each output row
// whose `when` holds, once per suffix.
std::vector<pelmora::output_rule> outputs_of(const option_table& table, const boost::property_tree::ptree& tree);

// The program's options, one line each: name, default, meaning, in columns.
void print_options(std::ostream& out, const std::string& prog, const option_table& table);

}  // namespace tolv::shell
