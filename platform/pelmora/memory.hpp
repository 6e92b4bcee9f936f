#pragma once
// The memory a program may plan to use: the option max_memory (GiB), by
// default the machine's free memory when the run starts.
#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/pelmora/options.hpp"

namespace pelmora {

constexpr double bytes_per_gib = 1024.0 * 1024.0 * 1024.0;

// The machine's free memory (MemAvailable of /proc/meminfo) in bytes; 0 when
// it cannot be read.
inline double available_memory_bytes()
{
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    double kib = 0;
    if (fields >> key >> kib && key == "MemAvailable:") return kib * 1024.0;
  }
  return 0;
}

// max_memory in bytes: the option (GiB, a number above 0; anything else is
// refused in one line and the result is false) or the free memory (at least
// 1 GiB when it cannot be read).
inline bool max_memory_bytes(const boost::property_tree::ptree& pt, double& bytes)
{
  const double gib = option_double(pt, "max_memory", 0.0);
  if (option_node(pt, "max_memory") == nullptr) {
    const double free = available_memory_bytes();
    bytes = free > 0 ? free : bytes_per_gib;
    return true;
  }
  if (!(gib > 0) || !std::isfinite(gib)) {
    std::cerr << "# [ ERROR ] option max_memory: " << gib << "; it must be a number of GiB above 0." << std::endl;
    return false;
  }
  bytes = gib * bytes_per_gib;
  return true;
}

}  // namespace pelmora
