/*
 * Serves the per-program option tables: from a table and the parsed option tree it derives the
 * output files to check, warns about given names the table lacks, strips help words from argv,
 * prints a help table and merges groups of rows. The output path runs outputs_of, then holds
 * (which tests each `when` through value_of and same_value), then expanded (which fills in
 * "{option}"), giving one output_rule per suffix. The warning path runs given_option_names
 * (collect_names flattens the tree and drops the dispatcher_options), then warn_unknown_options,
 * which asks nearest_option, built on edit_distance, for a suggestion.
 */
#include "shell/option_table.hpp"

#include "mesh/mesh_writer_tolv.hpp"
#include "platform/pelmora/options.hpp"
#include "psi/pgp.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace tolv::shell {
namespace {

using boost::property_tree::ptree;

std::string lower(std::string s)
{
  // The char goes through unsigned char because std::tolower on a negative char value is
  // undefined.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Edits (insert, delete, change, swap of neighbours) from a to b, counted up
// to `bound` + 1: longer names are not compared letter by letter.
size_t edit_distance(const std::string& a, const std::string& b, size_t bound)
{
  const size_t n = a.size(), m = b.size();
  // A length gap alone needs that many inserts or deletes, so the table is skipped: "ab" against
  // "abcde" with bound 1 has a gap of 3 and returns 2 at once.
  if ((n > m ? n - m : m - n) > bound) return bound + 1;
  // When the lengths are close the whole table is filled, so the result can exceed bound + 1
  // ("abc" against "xyz" gives 3 with bound 1); nearest_option only accepts values below bound +
  // 1.
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1, 0));
  for (size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // A swap of two neighbours costs one edit, not two: "form" against "from" gives 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

void collect_names(const ptree& node, const std::string& prefix, std::vector<std::string>& names)
{
  for (const auto& child : node) {
    // A node with a "value" child counts as a given name, and the "value" key itself is never a
    // name; recursion continues, so {scale:{value:"2"}} yields "scale" and a nested value yields
    // "a.b".
    if (child.first == "value") continue;
    const std::string path = prefix.empty() ? child.first : prefix + "." + child.first;
    if (child.second.find("value") != child.second.not_found()) names.push_back(path);
    collect_names(child.second, path, names);
  }
}

const option_row* row_named(const option_table& table, const std::string& name)
{
  for (const option_row& row : table)
    if (name == row.name) return &row;
  return nullptr;
}

// The value the program reads for `name`: the given one, else the table's
// default ("" for none).
std::string value_of(const option_table& table, const ptree& tree, const std::string& name)
{
  // A given value wins even when it is empty; the table default is used only when the option is
  // absent.
  if (const ptree* node = pelmora::option_node(tree, name)) return node->data();
  const option_row* row = row_named(table, name);
  return row ? row->default_text : "";
}

// Whether two values are the same setting: as whole numbers when both read
// as one (a value that does not read as one is the default), else as text.
bool same_value(const std::string& given, const std::string& wanted, const std::string& fallback)
{
  // When `wanted` is not a whole number the comparison is exact text ("simple" against "full"). A
  // given value that does not parse falls back to the default: is_output_sub=yes with default "0"
  // reads as 0, so "is_output_sub=1" fails.
  const auto w = pelmora::detail::parse_integer<size_t>(wanted, false);
  if (!w) return given == wanted;
  auto g = pelmora::detail::parse_integer<size_t>(given, false);
  if (!g) g = pelmora::detail::parse_integer<size_t>(fallback, false);
  return g && *g == *w;
}

// Whether every "option=value[,value...]" of `when` holds.
bool holds(const option_table& table, const ptree& tree, const std::string& when)
{
  std::istringstream words(when);
  for (std::string word; words >> word;) {
    const auto eq = word.find('=');
    // A word without '=' is ignored, and an empty `when` holds, because the loop never returns
    // false.
    if (eq == std::string::npos) continue;
    const std::string name = word.substr(0, eq);
    const std::string given = value_of(table, tree, name);
    const option_row* row = row_named(table, name);
    bool any = false;
    std::istringstream values(word.substr(eq + 1));
    // The test passes if the given value matches any of the comma-separated values.
    for (std::string v; std::getline(values, v, ',');) any = any || same_value(given, v, row ? row->default_text : "");
    if (!any) return false;
  }
  return true;
}

// `suffix` with each "{option}" replaced by that option's value.
std::string expanded(const option_table& table, const ptree& tree, std::string suffix)
{
  // The search resumes after the inserted value, so braces inside a value are not expanded again;
  // an unclosed '{' ends expansion and leaves the rest as it is.
  for (size_t open = suffix.find('{'); open != std::string::npos; open = suffix.find('{', open)) {
    const size_t close = suffix.find('}', open);
    if (close == std::string::npos) break;
    // "_{out_type}_data.tex" with out_type absent uses the default "simple" and becomes
    // "_simple_data.tex".
    const std::string value = value_of(table, tree, suffix.substr(open + 1, close - open - 1));
    suffix.replace(open, close - open + 1, value);
    open += value.size();
  }
  return suffix;
}

}  // namespace

output_files output(std::initializer_list<const char*> suffixes, const char* when) { return {suffixes, false, when}; }

output_files mesh_output(std::initializer_list<const char*> suffixes, const char* when)
{
  return {suffixes, true, when};
}

std::vector<pelmora::output_rule> outputs_of(const option_table& table, const ptree& tree)
{
  std::vector<pelmora::output_rule> outputs;
  for (const option_row& row : table) {
    if (row.output.suffixes.empty() || !holds(table, tree, row.output.when)) continue;
    // A row is required when its default is "required" or when it has a `when`; the `when` has
    // already held, or the row would have been skipped.
    const bool required = std::string(row.default_text) == "required" || *row.output.when != '\0';
    for (const char* suffix : row.output.suffixes) {
      std::string s = expanded(table, tree, suffix);
      std::size_t drop = 0;
      // The leading '~' is removed, and `drop` records how many trailing characters
      // morse::output_stem cuts from the option's path.
      if (!s.empty() && s[0] == '~') {
        const std::string path = pelmora::option_string(tree, row.name, "");
        drop = path.size() - morse::output_stem(path).size();
        s.erase(0, 1);
      }
      // Only a mesh row's bare path (empty suffix) gets the mesh writer's suffix list; a mesh
      // row's ".fl" file and every plain output get none.
      outputs.push_back({row.name, required, s,
                         row.output.mesh && s.empty() ? io::mesh_writer::suffixes() : std::vector<std::string>{},
                         drop});
    }
  }
  return outputs;
}

option_table joined(std::initializer_list<option_table> groups)
{
  option_table rows;
  std::set<std::string> seen;
  // On a duplicate name the row from the earliest group is kept, so the order of groups decides
  // which default and meaning a program shows.
  for (const option_table& group : groups)
    for (const option_row& row : group)
      if (seen.insert(row.name).second) rows.push_back(row);
  return rows;
}

std::vector<std::string> given_option_names(const ptree& tree)
{
  std::vector<std::string> names;
  collect_names(tree, "", names);
  // Every occurrence of "prog" and "debug" is removed, including nested paths that happen to equal
  // them.
  for (const char* own : dispatcher_options)
    names.erase(std::remove(names.begin(), names.end(), std::string(own)), names.end());
  return names;
}

std::string nearest_option(const std::string& name, const option_table& table)
{
  const std::string given = lower(name);
  // Names of five letters or more allow two edits. The best distance starts at bound + 1, so only
  // distances up to the bound count, and the strict < keeps the first row at the least distance:
  // "quad" (bound 1) against "quads" gives 1.
  const size_t bound = given.size() >= 5 ? 2 : 1;
  std::string best;
  size_t best_distance = bound + 1;
  for (const option_row& row : table) {
    const size_t d = edit_distance(given, lower(row.name), bound);
    if (d < best_distance) {
      best_distance = d;
      best = row.name;
    }
  }
  return best;
}

size_t warn_unknown_options(const ptree& tree, const std::string& prog, const option_table& table, std::ostream& err,
                            size_t max_lines)
{
  std::set<std::string> known;
  for (const option_row& row : table) known.insert(row.name);
  size_t count = 0;
  for (const std::string& name : given_option_names(tree)) {
    if (known.count(name)) continue;
    // The count keeps rising past max_lines, so the closing line reports the rest: 23 unknown
    // names with max_lines 20 print 20 lines and then "3 more".
    if (++count > max_lines) continue;
    err << "-- [ WARNING ] option " << name << " is not read by " << prog;
    const std::string near = nearest_option(name, table);
    err << (near.empty() ? "." : "; did you mean " + near + "?") << "\n";
  }
  if (count > max_lines)
    err << "-- [ WARNING ] " << count - max_lines << " more options are not read by " << prog << ".\n";
  err << std::flush;
  return count;
}

std::vector<char*> without_help_words(int argc, char* argv[])
{
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // A null entry is compared as empty text but pushed unchanged; argv[0] is kept even when it is
    // a help word.
    const std::string arg = argv[i] != nullptr ? argv[i] : "";
    if (i == 0 || !(arg == "help" || arg == "--help" || arg == "-h")) args.push_back(argv[i]);
  }
  return args;
}

void print_options(std::ostream& out, const std::string& prog, const option_table& table)
{
  // The minimum widths are the lengths of the headers "name" and "default", and pad leaves two
  // spaces after the widest entry.
  size_t name_width = 4, default_width = 7;
  for (const option_row& row : table) {
    name_width = std::max(name_width, std::string(row.name).size());
    default_width = std::max(default_width, std::string(row.default_text).size());
  }
  const auto pad = [](const std::string& s, size_t width) { return s + std::string(width + 2 - s.size(), ' '); };
  out << "options of " << prog << " (name=value):\n";
  out << "  " << pad("name", name_width) << pad("default", default_width) << "meaning\n";
  for (const option_row& row : table)
    out << "  " << pad(row.name, name_width) << pad(row.default_text, default_width) << row.meaning << "\n";
  out << std::flush;
}

}  // namespace tolv::shell
