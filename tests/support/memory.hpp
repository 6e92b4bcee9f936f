#pragma once
// Resident memory of the running process, for benchmarks: a field of
// /proc/self/status in kB ("VmRSS:" now, "VmHWM:" the peak), and a reset of
// the peak to the current size.
#include <fstream>
#include <string>

namespace tess_test {

inline long status_kb(const char* key)
{
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, std::string(key).size(), key) == 0) return std::stol(line.substr(std::string(key).size() + 1));
  return 0;
}

inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace tess_test
