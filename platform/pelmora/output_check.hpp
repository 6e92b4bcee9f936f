#pragma once
// The output files of a program run, checked when its options are read and
// before any input file is opened, so that an output that cannot be written
// costs no work: a missing required option, a suffix that no writer of that
// output takes, a folder that does not exist or cannot be written in, a path
// that is a folder or a named pipe (a write to it would wait for a reader),
// and two outputs of the run that name one file (through any spelling of
// the path, a symbolic or a hard link), a companion file such as
// out_quad + ".fl" included. Each refusal is one line on the error stream.
// Temporary files that earlier runs of these outputs left behind, whose
// process no longer exists, are removed once the outputs pass.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/pelmora/options.hpp"
#include "platform/pelmora/output_file.hpp"

namespace pelmora {

// One file a program writes: the value of `option` followed by `suffix`
// (out_psi + ".uv", out_quad + ".fl"). A required option must be given and
// not be empty; an optional one that is absent, "", "null" or "none" names no
// file. `types` are the lower-cased suffixes its writer takes (the mesh
// writer's "obj", "off"); empty for a writer that takes any name.
struct output_rule {
  std::string option;
  bool required = true;
  std::string suffix = "";
  std::vector<std::string> types = {};
  std::size_t drop = 0;  // characters cut from the value's end before `suffix`
};

namespace detail {

// The file's own suffix, lower-cased, "" without one.
inline std::string lower_suffix(const std::string& path)
{
  const std::string name = std::filesystem::path(path).filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string s = name.substr(dot + 1);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// What is wrong with writing the device or pipe `path` ("" when nothing
// is): opened and given a write of no bytes, which puts nothing on a
// terminal, a pipe or /dev/null, it tells one the run may not write to or
// that refuses every write (/dev/full). Opened without waiting: a pipe
// whose reader is gone is told at once.
inline std::string device_problem(const std::string& path)
{
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be opened for writing (") + std::strerror(errno) + ")";
  const ssize_t wrote = ::write(fd, "", 0);
  const int err = errno;
  ::close(fd);
  if (wrote < 0) return std::string("refuses a write (") + std::strerror(err) + ")";
  return "";
}

// What is wrong with writing `path` ("" when nothing is), for the suffixes
// `types` (any when empty).
inline std::string output_path_problem(const std::string& path, const std::vector<std::string>& types)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (fs::exists(st)) {
    if (fs::is_directory(st)) return "is a folder";
    if (fs::is_fifo(st)) {
      // A pipe without a name in the file system (/dev/stdout of a shell
      // pipe) has its reader; a named one would hold the run until one comes.
      std::error_code named;
      const fs::path real = fs::canonical(path, named);
      if (!named && !real.empty()) return "is a named pipe; an output must be a file";
    } else if (!fs::is_regular_file(st) && !fs::is_character_file(st) && !fs::is_block_file(st)) {
      return "is neither a file nor a device";
    }
  }
  if (!types.empty()) {
    const std::string s = lower_suffix(path);
    bool taken = false;
    std::string listed;
    for (const std::string& t : types) {
      taken = taken || s == t;
      listed += (listed.empty() ? "." : ", .") + t;
    }
    if (!taken)
      return (s.empty() ? std::string("no suffix") : "the suffix ." + s + " is written by no writer") +
             "; this output is written as " + listed;
  }
  if (fs::exists(st) && !fs::is_regular_file(st)) return device_problem(path);  // written directly
  const fs::path target = output_target(path);
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const fs::file_status fst = fs::status(folder, ec);
  if (!fs::exists(fst)) return "the folder " + folder.string() + " does not exist";
  if (!fs::is_directory(fst)) return folder.string() + " is not a folder";
  // Create and remove the temporary file the writer would create: the one
  // test that a read-only file system, a folder's rights (for any user) and
  // a full inode table all answer.
  const std::string probe = part_name(target, next_part_number()).string();
  const int slot = hold_part_name(probe);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const int err = errno;
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
  }
  release_part_name(slot);
  if (fd < 0) return "no file can be created in the folder " + folder.string() + " (" + std::strerror(err) + ")";
  // The temporary name cuts a long name; the name itself must fit too.
  const long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t bytes = target.filename().string().size();
  if (most > 0 && bytes > static_cast<std::size_t>(most))
    return "the name is " + std::to_string(bytes) + " bytes long, more than the " + std::to_string(most) +
           " a file name may have";
  return "";
}

// True when two outputs would write one file. Devices (/dev/null) may be
// shared.
inline bool same_output_file(const std::string& a, const std::string& b)
{
  namespace fs = std::filesystem;
  std::error_code ea, eb;
  const fs::file_status sa = fs::status(a, ea), sb = fs::status(b, eb);
  if (fs::exists(sa) && fs::exists(sb)) {
    if (!fs::is_regular_file(sa) || !fs::is_regular_file(sb)) return false;
    std::error_code eq;
    return fs::equivalent(a, b, eq) && !eq;
  }
  if (fs::exists(sa) != fs::exists(sb)) return false;
  std::error_code ca, cb;
  const fs::path pa = fs::weakly_canonical(fs::absolute(output_target(a)), ca);
  const fs::path pb = fs::weakly_canonical(fs::absolute(output_target(b)), cb);
  return !ca && !cb && pa == pb;
}

inline std::string output_label(const output_rule& s)
{
  return s.suffix.empty() ? s.option : s.option + " + \"" + s.suffix + "\"";
}

}  // namespace detail

// Checks the run's outputs (see the top of this file). True when all can be
// written; false after one line naming the option, the path and what is
// wrong, or the two options whose files are one.
inline bool outputs_usable(const boost::property_tree::ptree& pt, const std::vector<output_rule>& outputs)
{
  struct named {
    const output_rule* rule;
    std::string path;
  };
  std::vector<named> files;
  for (const output_rule& s : outputs) {
    const auto* node = option_node(pt, s.option);
    const std::string value = node ? node->data() : "";
    if (s.required ? value.empty() : !names_a_file(value)) {
      if (!s.required) continue;
      std::cerr << "# [ ERROR ] missing option " << s.option << std::endl;
      return false;
    }
    files.push_back({&s, value.substr(0, value.size() - std::min(s.drop, value.size())) + s.suffix});
  }
  for (const named& f : files) {
    const std::string problem = detail::output_path_problem(f.path, f.rule->types);
    if (problem.empty()) continue;
    std::cerr << "# [ ERROR ] option " << detail::output_label(*f.rule) << ": " << f.path << ": " << problem
              << "; nothing is written." << std::endl;
    return false;
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (!detail::same_output_file(files[i].path, files[j].path)) continue;
      std::cerr << "# [ ERROR ] output file " << files[j].path << " (" << detail::output_label(*files[j].rule)
                << ") is the output file " << files[i].path << " (" << detail::output_label(*files[i].rule)
                << "); two outputs may not share a file, nothing is written." << std::endl;
      return false;
    }
  std::vector<std::filesystem::path> targets;
  for (const named& f : files) targets.push_back(output_target(f.path));
  remove_stale_parts(targets);
  return true;
}

}  // namespace pelmora
