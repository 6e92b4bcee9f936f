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
//
// The temporary names of the files being written are kept in a fixed table
// that a handler of SIGINT, SIGTERM and SIGHUP (set by begin_run where the
// signal has its default action) reads: it removes those files and ends the
// process by the signal's default action. SIGXFSZ is ignored there instead,
// so that a write past the file-size limit fails like any other. Temporary files that a process
// which no longer exists left behind are removed by remove_stale_parts.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace pelmora {
namespace detail {

// A temporary name the signal handler may remove: state 0 free, 1 holding
// a name, 2 being filled or emptied. Fixed size, so the handler reads no
// memory that a thread may be reallocating. No initialiser: the slots are
// zero (free) as static storage, where an initialiser made the compiler
// write every slot's state at start-up, a page fault for each of the 256
// pages of a run that writes a file or two.
struct part_slot {
  std::atomic<int> state;
  char name[4096];
};
inline constexpr int part_slot_count = 256;
inline part_slot part_slots[part_slot_count];

// A slot holding `path`, or -1 when none is free or the path is too long (the
// file is then only left to a later run's removal of stale files).
inline int hold_part_name(const std::string& path)
{
  if (path.size() >= sizeof(part_slots[0].name)) return -1;
  for (int i = 0; i < part_slot_count; ++i) {
    int expected = 0;
    if (!part_slots[i].state.compare_exchange_strong(expected, 2)) continue;
    std::memcpy(part_slots[i].name, path.c_str(), path.size() + 1);
    part_slots[i].state.store(1);
    return i;
  }
  return -1;
}

// Frees a slot once its file is renamed or removed.
inline void release_part_name(int slot)
{
  if (slot >= 0 && slot < part_slot_count) part_slots[slot].state.store(0);
}

// Async-signal-safe: unlink, sigaction and raise only.
inline void remove_parts_and_reraise(int sig)
{
  for (int i = 0; i < part_slot_count; ++i)
    if (part_slots[i].state.load() == 1) ::unlink(part_slots[i].name);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);  // blocked until the handler returns, then the default action
}

// Sets `handler` for `sig` where the signal has its default action (an
// ignored or handled signal stays as the caller set it).
inline void handle_where_default(int sig, void (*handler)(int))
{
  struct sigaction old;
  if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_handler = handler;
  sigemptyset(&act.sa_mask);
  ::sigaction(sig, &act, nullptr);
}

// Sets the handler for SIGINT, SIGTERM and SIGHUP where the signal has its
// default action (an ignored SIGHUP under nohup stays ignored).
inline void handle_stop_signals()
{
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) handle_where_default(sig, remove_parts_and_reraise);
}

// A write past the file-size limit (ulimit -f) fails with EFBIG instead of
// ending the process by SIGXFSZ, where that signal has its default action:
// the writer then names the file in its own line and its temporary file is
// removed, where the signal left the temporary file and said nothing.
inline void fail_writes_past_size_limit() { handle_where_default(SIGXFSZ, SIG_IGN); }

struct staged_file {
  std::string temp, target;
  int slot = -1;  // its part_slots entry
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

// The start of the temporary names of the files written to a target named
// `name`: ".<name>.part-", the name cut to its first 228 bytes so that a
// whole temporary name, with a process id and a number (20 digits and a
// dash at most), stays within a folder entry's 255 bytes. Without the cut a
// target name of about 235 to 252 bytes could be written or not by the
// length of the process id.
inline std::string part_prefix(const std::string& name)
{
  constexpr std::size_t most = 255 - 1 - 6 - 20;
  return "." + name.substr(0, std::min(name.size(), most)) + ".part-";
}

// The temporary name of the n-th file written to `target` by this process:
// ".<name>.part-<pid>-<n>" in the target's folder.
inline std::filesystem::path part_name(const std::filesystem::path& target, std::uint64_t n)
{
  return target.parent_path() /
         (part_prefix(target.filename().string()) + std::to_string(::getpid()) + "-" + std::to_string(n));
}

// A new number for a temporary name.
inline std::uint64_t next_part_number()
{
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.counter++;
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

// Starts a program run: finished files wait for end_run; a stop signal
// removes the run's temporary files; a write past the file-size limit fails
// as a write.
inline void begin_run()
{
  detail::handle_stop_signals();
  detail::fail_writes_past_size_limit();
  auto& r = detail::registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  ++r.runs;
}

// The file that writing to `path` puts in place: the target of a link to a
// file, otherwise the path itself.
inline std::filesystem::path output_target(const std::string& path)
{
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    const auto resolved = std::filesystem::canonical(path, ec);
    if (!ec) return resolved;
  }
  return std::filesystem::path(path);
}

// Removes the temporary files ".<name>.part-<pid>-<n>" of the given targets
// whose process no longer exists (kill(pid, 0) fails with ESRCH); the
// number removed. Each folder is listed once.
inline std::size_t remove_stale_parts(const std::vector<std::filesystem::path>& targets)
{
  std::size_t removed = 0;
  std::vector<std::filesystem::path> folders;
  for (const auto& t : targets) {
    const std::filesystem::path folder = t.parent_path().empty() ? std::filesystem::path(".") : t.parent_path();
    bool seen = false;
    for (const auto& f : folders) seen = seen || f == folder;
    if (seen) continue;
    folders.push_back(folder);
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string entry = it->path().filename().string();
      for (const auto& other : targets) {
        const std::filesystem::path other_folder =
            other.parent_path().empty() ? std::filesystem::path(".") : other.parent_path();
        if (other_folder != folder) continue;
        const std::string prefix = detail::part_prefix(other.filename().string());
        if (entry.compare(0, prefix.size(), prefix) != 0) continue;
        // "<pid>-<n>", digits only.
        const std::string rest = entry.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || dash + 1 == rest.size() || dash > 9 ||
            rest.find_first_not_of("0123456789-") != std::string::npos || rest.find('-', dash + 1) != std::string::npos)
          continue;
        const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
        if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code rm;
        if (std::filesystem::remove(it->path(), rm)) ++removed;
        break;
      }
    }
  }
  return removed;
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
    detail::release_part_name(files[placed].slot);
  }
  for (std::size_t i = placed; i < files.size(); ++i) {
    std::error_code ec;
    std::filesystem::remove(files[i].temp, ec);
    detail::release_part_name(files[i].slot);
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
    const std::filesystem::path target = output_target(path);
    target_ = target.string();
    temp_ = detail::part_name(target, detail::next_part_number()).string();
    slot_ = detail::hold_part_name(temp_);  // before the file exists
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
      detail::release_part_name(slot_);
      return;
    }
    auto& r = detail::registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.runs > 0) {
      r.pending.push_back({temp_, target_, slot_});
      return;
    }
    std::filesystem::rename(temp_, target_, ec);
    if (ec) {
      std::cerr << "# [ ERROR ] can not put the output file in place: " << target_ << " (" << ec.message() << ")"
                << std::endl;
      std::filesystem::remove(temp_, ec);
    }
    detail::release_part_name(slot_);
  }

  std::string target_, temp_;
  int slot_ = -1;
  bool done_ = false;
};

}  // namespace pelmora
