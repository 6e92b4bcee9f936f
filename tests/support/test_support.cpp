/*
 * Resolves fixture and build paths from folder macros, makes temporary folders that remove
 * themselves, and starts child processes with posix_spawn. run_command depends on temp_dir: the
 * child's stdout and stderr go to two files in a fresh folder. They are read back after waitpid,
 * and the folder is deleted when it goes out of scope. endless_writer starts a shell in its own
 * process group, and its destructor kills that group and reaps the shell.
 */
#include "tests/support/test_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tess_test {

std::string test_data(const std::string& name)
{
  // An empty name gives the folder itself with no trailing slash, while "a.off" gives the folder
  // plus "/a.off".
  return name.empty() ? std::string(TESS_TEST_DATA_DIR) : std::string(TESS_TEST_DATA_DIR) + "/" + name;
}

std::string shared_data_dir()
{
  const std::string dir = TESS_SHARED_DATA_DIR;
  return std::filesystem::is_directory(dir) ? dir : std::string();
}

const std::vector<field_pair>& shared_field_pairs()
{
  // Built once on the first call; the pairs point at string literals, so they stay valid for the
  // whole program.
  static const std::vector<field_pair> pairs = {
      {"bumpy.off", "bumpy.ff"},          {"torus.obj", "torus.ff"},
      {"torus.obj", "torus_twosings.ff"}, {"vase.off", "vase.ff"},
      {"lilium.off", "lilium.ff"},        {"eight.off", "eight.ff"},
      {"horsers.off", "horsers.ff"},      {"horsers.off", "horsers_curlfree.ff"},
      {"dragon.off", "dragon.ff"},        {"dragon.off", "dragon_curlfree.ff"}};
  return pairs;
}

std::string field_pair_name(const field_pair& pair)
{
  std::string name = pair.second;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

std::string build_path(const std::string& relative) { return std::string(TESS_BUILD_DIR) + "/" + relative; }

temp_dir::temp_dir()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "tess_test_XXXXXX").string();
  // mkdtemp replaces the six X characters in place and creates the folder, so pattern must be
  // writable; on failure the constructor throws and no destructor runs.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

temp_dir::~temp_dir()
{
  // The error_code form keeps remove_all from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary);
  out << text;
}

command_result run_command(const std::string& exe, const std::vector<std::string>& args)
{
  temp_dir dir;
  const std::string out_path = dir.file("out"), err_path = dir.file("err");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a child that reads input sees end of file at once instead of
  // waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  command_result result;
  pid_t pid = 0;
  // exe is taken as a path and is not searched on PATH, since this is posix_spawn rather than
  // posix_spawnp.
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + exe);

  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus))
    result.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    result.status = 128 + WTERMSIG(wstatus);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

endless_writer::endless_writer(const std::string& command, const std::string& fifo)
{
  // In a process group of its own, so that every process of the command
  // can be killed at once.
  std::string sh = "/bin/sh", c = "-c", script = "{ " + command + "; } > '" + fifo + "'";
  char* argv[] = {sh.data(), c.data(), script.data(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, sh.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + command);
  pid_ = pid;
}

endless_writer::~endless_writer()
{
  // The negative pid targets the whole group the constructor made, whose id is the shell's pid
  // because setpgroup was given 0.
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace tess_test
