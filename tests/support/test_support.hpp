#pragma once
// Helpers shared by the test programs: fixture paths, temporary folders and
// running the built executables.
#include <string>
#include <utility>
#include <vector>

#include "tests/support/capture.hpp"

namespace tess_test {

// Folder of the bundled fixtures (tests/data).
std::string test_data(const std::string& name = "");

// Folder of the shared real inputs beside the checkout, or "" when absent.
std::string shared_data_dir();

// The meshes of the shared data folder's fields/ with each of their face
// frame fields, as (mesh file, field file) names; the dragon pairs come last.
typedef std::pair<const char*, const char*> field_pair;
const std::vector<field_pair>& shared_field_pairs();
// A test name for a pair: the field file's name, every character that is not
// a letter or digit made '_'.
std::string field_pair_name(const field_pair& pair);

// Path of a built executable, e.g. build_path("shell/tessaline").
std::string build_path(const std::string& relative);

// A fresh empty folder, removed with the object.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whether text holds part.
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

struct command_result {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs an executable with the given arguments (no shell), capturing both
// streams.
command_result run_command(const std::string& exe, const std::vector<std::string>& args);

// A process that runs a shell command with its output into a named pipe,
// without end, until the object is destroyed, which kills it (it may still
// be waiting for a reader to open the pipe).
class endless_writer {
 public:
  endless_writer(const std::string& command, const std::string& fifo);
  ~endless_writer();
  endless_writer(const endless_writer&) = delete;
  endless_writer& operator=(const endless_writer&) = delete;

 private:
  int pid_ = -1;
};

}  // namespace tess_test

// Skips the current test with a message when the shared data folder is absent.
#define TESS_REQUIRE_SHARED_DATA(dir_var)                   \
  const std::string dir_var = tess_test::shared_data_dir(); \
  if (dir_var.empty()) GTEST_SKIP() << "shared data folder not found: skipping"
