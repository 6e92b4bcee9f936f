#pragma once
// The memory a program may plan to use: the option max_memory (GiB), by
// default the machine's free memory when the run starts, or what is left of
// the process's own limits (address space, data) when that is lower.
#include <boost/property_tree/ptree.hpp>
#include <omp.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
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

// A field of /proc/self/status in bytes ("VmSize:", "VmData:"); 0 when it
// cannot be read.
inline double process_status_bytes(const std::string& key)
{
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    double kib = 0;
    if (fields >> name >> kib && name == key) return kib * 1024.0;
  }
  return 0;
}

// The BLAS's buffer for the calls a thread makes (OpenBLAS takes about
// 144 MiB per calling thread, mapped at its first call and counted by data
// and address-space limits, little of it touched).
constexpr double blas_buffer_bytes = 144 << 20;

// What one more thread of a run maps, whether it uses it or not: its stack,
// the BLAS's buffer for the calls it makes (OpenBLAS takes about 144 MiB per
// calling thread) and, counted under an address-space limit only, the C
// library's arena for it (64 MiB reserved). Measured on bumpy: each OpenMP
// thread beyond the first added 155 MB of data and 217 MB of address space
// at the peak.
inline double thread_reserved_bytes(bool address_space)
{
  double stack = 8 << 20;
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    size_t bytes = 0;
    if (pthread_attr_getstacksize(&attr, &bytes) == 0 && bytes > 0) stack = static_cast<double>(bytes);
    pthread_attr_destroy(&attr);
  }
  return stack + blas_buffer_bytes + (address_space ? 64 << 20 : 0);
}

// What is left of the process's address-space and data limits (the lower of
// the two, less what the process holds of each now, what extra_threads more
// threads map and reserved bytes more) in bytes, what is left of the
// address space divided by address_space_per_resident; a negative value
// when neither limit is set.
inline double process_memory_left_bytes(int extra_threads = 0, double reserved = 0,
                                        double address_space_per_resident = 1)
{
  double left = -1;
  const struct {
    int resource;
    const char* held;
  } limits[] = {{RLIMIT_AS, "VmSize:"}, {RLIMIT_DATA, "VmData:"}};
  for (const auto& l : limits) {
    struct rlimit r {};
    if (::getrlimit(l.resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) continue;
    const double threads = std::max(0, extra_threads) * thread_reserved_bytes(l.resource == RLIMIT_AS);
    double rest = std::max(0.0, static_cast<double>(r.rlim_cur) - process_status_bytes(l.held) - threads - reserved);
    if (l.resource == RLIMIT_AS) rest /= address_space_per_resident;
    left = left < 0 ? rest : std::min(left, rest);
  }
  return left;
}

// The option max_memory in GiB: 0 when it is not given; a value that is not
// a number above 0 is refused in one line and the result is false (a text
// that does not convert throws ptree_bad_data, as the strict readers do).
inline bool read_max_memory(const boost::property_tree::ptree& pt, double& gib)
{
  gib = option_double(pt, "max_memory", 0.0);
  if (option_node(pt, "max_memory") == nullptr) {
    gib = 0;
    return true;
  }
  if (!(gib > 0) || !std::isfinite(gib)) {
    std::cerr << "# [ ERROR ] option max_memory: " << gib << "; it must be a number of GiB above 0." << std::endl;
    return false;
  }
  return true;
}

// The bytes a run may plan to use: `gib` GiB as max_memory gave them, or
// for 0 the free memory now (at least 1 GiB when it cannot be read),
// lowered to what is left of the process's own limits (less what the run's
// threads map): a run capped below the free memory would otherwise plan
// beyond its cap and fail part-way on an allocation.
inline double memory_budget_bytes(double gib)
{
  if (gib > 0) return gib * bytes_per_gib;
  const double free = available_memory_bytes();
  double bytes = free > 0 ? free : bytes_per_gib;
  // The first thread's BLAS buffer too: a limit counts it, the estimates
  // of the work (in resident bytes) do not. And a run maps far more
  // address space than it touches (the libraries loaded on first use, the
  // C library's arenas, freed blocks kept): the 100 000-face dragon at
  // scale 3.6 grew by 1279 MB of address space for 511 MB resident.
  const double left = process_memory_left_bytes(omp_get_max_threads() - 1, blas_buffer_bytes, 2.5);
  if (left >= 0) bytes = std::min(bytes, left);
  return bytes;
}

// max_memory in bytes (read_max_memory, then memory_budget_bytes); false
// after the one line for a refused value.
inline bool max_memory_bytes(const boost::property_tree::ptree& pt, double& bytes)
{
  double gib = 0;
  if (!read_max_memory(pt, gib)) return false;
  bytes = memory_budget_bytes(gib);
  return true;
}

}  // namespace pelmora
