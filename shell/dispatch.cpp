#include "shell/dispatch.hpp"

#include "platform/blas/blas_threads.hpp"
#include "platform/pelmora/counted_warnings.hpp"
#include "platform/pelmora/options.hpp"
#include "platform/pelmora/output_check.hpp"
#include "platform/pelmora/output_file.hpp"
#include "platform/pelmora/read_cmdline.hpp"
#include "shell/option_table.hpp"

#include <boost/property_tree/exceptions.hpp>

#include <algorithm>
#include <exception>
#include <iostream>
#include <new>
#include <string>

namespace tolv::shell {
namespace {

using boost::property_tree::ptree;

std::string option_name_of_path(std::string path)
{
  const std::string suffix = ".value";
  if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
    path.resize(path.size() - suffix.size());
  return path;
}

// The tree's conversion error carries the offending text but not its path:
// name the option (or options) holding that text.
void find_options_with_value(const ptree& node, const std::string& prefix, const std::string& value, std::string& names)
{
  for (const auto& child : node) {
    const std::string path = prefix.empty() ? child.first : prefix + "." + child.first;
    if (child.first == "value" && child.second.data() == value && !prefix.empty())
      names += (names.empty() ? "" : ", ") + prefix;
    find_options_with_value(child.second, path, value, names);
  }
}

std::string reason_of_current_exception(const ptree& tree)
{
  try {
    throw;
  } catch (const boost::property_tree::ptree_bad_path& e) {
    return "missing option " + option_name_of_path(e.path<ptree::path_type>().dump());
  } catch (const boost::property_tree::ptree_bad_data& e) {
    const std::string text = e.data<std::string>();
    std::string names;
    find_options_with_value(tree, "", text, names);
    if (names.empty()) return std::string("bad option value: ") + e.what();
    return "bad value for option " + names + ": \"" + text + "\"";
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void print_program_list(const char* exe, const std::vector<program_entry>& table, const char* options_address)
{
  std::string name = exe != nullptr ? exe : "tessaline";
  name = name.substr(name.find_last_of('/') + 1);
  size_t width = 0;
  for (const program_entry& entry : table) width = std::max(width, std::string(entry.prog).size());
  std::cout << "usage: " << name << " prog=<name> [option=value ...]\n";
  std::cout << "programs (options: " << name << " prog=<name> help; " << options_address << "):\n";
  for (const program_entry& entry : table)
    std::cout << "  " << entry.prog << std::string(width + 2 - std::string(entry.prog).size(), ' ') << entry.about
              << "\n";
  std::cout << std::flush;
}

}  // namespace

int dispatch(int argc, char* argv[], const std::vector<program_entry>& table, const std::vector<passed_status>& passed,
             const char* options_address)
{
  if (argc < 2) print_program_list(argc > 0 ? argv[0] : nullptr, table, options_address);
  const std::vector<char*> args = without_help_words(argc, argv);
  const bool help = static_cast<int>(args.size()) < argc;
  ptree tree;
  try {
    pelmora::read_cmdline(static_cast<int>(args.size()), const_cast<char**>(args.data()), tree);
  } catch (...) {
    std::cerr << "# [ ERROR ] " << reason_of_current_exception(tree) << std::endl;
    return failed_status;
  }

  const std::string prog = pelmora::option_string(tree, "prog", "");
  if (help && prog.empty()) {
    print_program_list(argv[0], table, options_address);
    return 0;
  }
  if (prog.empty()) {
    std::cerr << "# [ ERROR ] Please input prog=<> !!!" << std::endl;
    return failed_status;
  }

  for (const program_entry& entry : table) {
    if (prog != entry.prog) continue;
    const option_table* options = options_of(prog);
    if (help) {
      if (options) print_options(std::cout, prog, *options);
      return options ? 0 : failed_status;
    }
    // Names the program does not read are told before any input is opened.
    if (options) pelmora::unknown_option_count() = warn_unknown_options(tree, prog, *options, std::cerr);
    // Output files are put in place only when the whole run has succeeded;
    // the run begins first so that a stop signal removes the files the
    // check of the outputs creates and removes. Checked before any input is
    // opened, an output that cannot be written costs no work.
    if (!tolv::solver::openmp_stack_size_fits()) return failed_status;
    int status = failed_status;
    pelmora::begin_run();
    if (options && !pelmora::outputs_usable(tree, outputs_of(*options, tree))) {
      pelmora::end_run(false);
      return output_refused_status;
    }
    pelmora::debug_output() = pelmora::option_string(tree, "debug", "0") == "1";
    try {
      status = entry.run(tree);
    } catch (...) {
      pelmora::flush_run_warnings();
      std::cerr << "# [ ERROR ] " << reason_of_current_exception(tree) << std::endl;
      status = failed_status;
    }
    pelmora::flush_run_warnings();
    if (!pelmora::end_run(status == 0)) status = status == 0 ? failed_status : status;
    if (status == 0) return 0;
    // A passed status is a refusal the program has named in its own line.
    for (const passed_status& p : passed)
      if (prog == p.prog && status == p.status) return p.exit_status;
    std::cerr << "# [ ERROR ] run " << entry.qualified_name << std::endl;
    return failed_status;
  }

  // A mistyped program name must not look like success to a script.
  std::cout << "# [ ERROR ] There is no such prog: " << prog << std::endl;
  std::cerr << "# [ ERROR ] There is no such prog: " << prog << std::endl;
  return failed_status;
}

}  // namespace tolv::shell
