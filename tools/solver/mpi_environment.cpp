#include "tools/solver/mpi_environment.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace tolv::solver {
namespace {

// Marks a session folder as made by this process: a child process inherits the
// variables and must not share its parent's folder.
constexpr const char* owner_variable = "TESSALINE_MPI_SESSION_OWNER";
constexpr const char* tmpdir_variable = "OMPI_MCA_orte_tmpdir_base";

std::string& session_folder()
{
  static std::string folder;
  return folder;
}

void remove_session_folder()
{
  std::error_code ec;
  if (!session_folder().empty()) std::filesystem::remove_all(session_folder(), ec);
}

bool needs_own_session_folder()
{
  if (!std::getenv(tmpdir_variable)) return true;
  const char* owner = std::getenv(owner_variable);
  return owner && std::string(owner) != std::to_string(getpid());
}

void make_session_folder()
{
  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "tessaline-mpi-XXXXXX").string();
  if (ec || !mkdtemp(pattern.data())) return;  // OpenMPI falls back to its default folder
  session_folder() = pattern;
  setenv(tmpdir_variable, pattern.c_str(), 1);
  setenv(owner_variable, std::to_string(getpid()).c_str(), 1);
  std::atexit(remove_session_folder);
}

}  // namespace

void prepare_singleton_mpi_environment()
{
  static std::once_flag once;
  std::call_once(once, [] {
    const bool launched = std::getenv("OMPI_COMM_WORLD_SIZE") || std::getenv("PMIX_RANK");
    if (launched) return;
    setenv("OMPI_MCA_ess_singleton_isolated", "1", 0);
    setenv("OMPI_MCA_pml", "ob1", 0);
    setenv("OMPI_MCA_btl", "self,vader", 0);
    // Said to be bound already, a singleton skips sensing the machine's
    // topology (hwloc's scan of /sys) to choose a binding: it binds nothing
    // either way, and the scan was a third of MPI's start and its
    // finalisation's largest part.
    setenv("OMPI_MCA_orte_bound_at_launch", "1", 0);
    if (needs_own_session_folder()) make_session_folder();
  });
}

}  // namespace tolv::solver
