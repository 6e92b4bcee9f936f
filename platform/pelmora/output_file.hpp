#pragma once
// Output files are written under a temporary name in their own folder and
// put in place by a rename only when complete, so a failure never leaves a
// half-written file and never replaces an earlier one.
//
// Inside a program run (begin_run .. end_run, which the entry point calls
// around every program) a finished file waits until the whole run has
// succeeded: a run that fails at its last step leaves every earlier file of
// the same name untouched, its inputs included. Outside a run (a library
// call) a file is put in place as soon as its stream closes cleanly.
//
// The readers record the files they read (note_input); an output that names
// one of them (the same file, through any spelling of its path, a symbolic
// or a hard link) is refused, when it is opened and again before the run's
// files are put in place.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace pelmora {
namespace detail {

struct staged_file {
  std::string temp, target;
};

struct output_registry {
  std::mutex mutex;
  int runs = 0;                      // begin_run calls not yet ended
  std::vector<staged_file> pending;  // finished files waiting for the run's end
  std::vector<std::string> inputs;   // files the run has read
  std::uint64_t counter = 0;         // for unique temporary names
};

inline output_registry& registry()
{
  static output_registry r;
  return r;
}

// The input that `path` names, or "" (registry locked by the caller).
inline std::string input_named_by_locked(const output_registry& r, const std::string& path)
{
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return "";
  for (const std::string& in : r.inputs) {
    std::error_code eq;
    if (std::filesystem::equivalent(path, in, eq) && !eq) return in;
  }
  return "";
}

inline void refuse_line(const std::string& output, const std::string& input)
{
  std::cerr << "# [ ERROR ] output file " << output << " is the input file " << input
            << "; an output may not replace an input, nothing is written." << std::endl;
}

}  // namespace detail

// Records a file that the running program reads (outside a run nothing is
// recorded: a library caller may read and write one file in turn).
inline void note_input(const std::string& path)
{
  auto& r = detail::registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.runs == 0) return;
  for (const std::string& in : r.inputs)
    if (in == path) return;
  r.inputs.push_back(path);
}

// The recorded input that `path` names (any spelling or link), or "".
inline std::string input_named_by(const std::string& path)
{
  auto& r = detail::registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return detail::input_named_by_locked(r, path);
}

// Starts a program run: finished files wait for end_run.
inline void begin_run()
{
  auto& r = detail::registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  ++r.runs;
}

// Ends a program run. On success every waiting file is put in place (after
// checking again that none names an input: true when all of them were); on
// failure, or when a check or a rename fails, the files not yet in place
// are removed and false is returned after one line.
inline bool end_run(bool success)
{
  auto& r = detail::registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.runs > 0) --r.runs;
  std::vector<detail::staged_file> files;
  files.swap(r.pending);
  bool ok = success;
  for (const auto& f : files) {
    if (!ok) break;
    const std::string input = detail::input_named_by_locked(r, f.target);
    if (!input.empty()) {
      detail::refuse_line(f.target, input);
      ok = false;
    }
  }
  std::size_t placed = 0;
  for (; ok && placed < files.size(); ++placed) {
    std::error_code ec;
    std::filesystem::rename(files[placed].temp, files[placed].target, ec);
    if (ec) {
      std::cerr << "# [ ERROR ] can not put the output file in place: " << files[placed].target << " (" << ec.message()
                << ")" << std::endl;
      ok = false;
      break;
    }
  }
  for (std::size_t i = placed; i < files.size(); ++i) {
    std::error_code ec;
    std::filesystem::remove(files[i].temp, ec);
  }
  r.inputs.clear();
  return ok;
}

// An output file stream that writes to a temporary file beside its target
// and puts it in place when it is closed cleanly (at once outside a run, at
// the run's successful end inside one). A stream in a failed state when it
// is destroyed, or one discarded, leaves nothing behind. A target that
// exists and is no regular file (/dev/null, a pipe) is written directly; a
// link to a regular file is followed, so the link stays.
class output_file : public std::ofstream {
 public:
  explicit output_file(const std::string& path, std::ios::openmode mode = std::ios::out) { open_staged(path, mode); }
  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file() override { finish(); }

  void open_staged(const std::string& path, std::ios::openmode mode = std::ios::out)
  {
    target_ = path;
    const std::string input = input_named_by(path);
    if (!input.empty()) {
      detail::refuse_line(path, input);
      setstate(std::ios::failbit);
      return;
    }
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
      open(path, mode);
      return;
    }
    std::filesystem::path target(path);
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
      const auto resolved = std::filesystem::canonical(path, ec);
      if (!ec) target = resolved;
    }
    std::uint64_t n = 0;
    {
      auto& r = detail::registry();
      std::lock_guard<std::mutex> lock(r.mutex);
      n = r.counter++;
    }
    const std::filesystem::path temp = target.parent_path() / ("." + target.filename().string() + ".part-" +
                                                               std::to_string(::getpid()) + "-" + std::to_string(n));
    target_ = target.string();
    temp_ = temp.string();
    open(temp_, mode);
  }

  // Leaves nothing behind: the temporary file is removed.
  void discard()
  {
    setstate(std::ios::failbit);
    finish();
  }

 private:
  void finish()
  {
    if (done_) return;
    done_ = true;
    if (is_open()) close();
    if (temp_.empty()) return;  // written directly, or never opened
    std::error_code ec;
    if (fail()) {
      std::filesystem::remove(temp_, ec);
      return;
    }
    auto& r = detail::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.runs > 0) {
      r.pending.push_back({temp_, target_});
      return;
    }
    std::filesystem::rename(temp_, target_, ec);
    if (ec) {
      std::cerr << "# [ ERROR ] can not put the output file in place: " << target_ << " (" << ec.message() << ")"
                << std::endl;
      std::filesystem::remove(temp_, ec);
    }
  }

  std::string target_, temp_;
  bool done_ = false;
};

}  // namespace pelmora
