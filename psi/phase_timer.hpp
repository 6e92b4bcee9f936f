#pragma once
// Wall-clock and process CPU time of the phases of a run, printed as detail
// lines "-- time of <phase>: X s (cpu Y s)" so that a log shows where the time
// went and how many cores each phase kept busy.
#include <chrono>
#include <ctime>
#include <iostream>

namespace tolv {
namespace morse {

class phase_timer {
 public:
  phase_timer() : start_(std::chrono::steady_clock::now()), cpu_start_(cpu_seconds()) {}
  // Prints the seconds since construction or the previous report, and starts
  // timing the next phase.
  void report(const char* phase)
  {
    const auto now = std::chrono::steady_clock::now();
    const double cpu = cpu_seconds();
    std::cout << "-- time of " << phase << ": " << std::chrono::duration<double>(now - start_).count() << " s (cpu "
              << cpu - cpu_start_ << " s)" << std::endl;
    start_ = now;
    cpu_start_ = cpu;
  }

 private:
  // User and system time of all the process's threads.
  static double cpu_seconds()
  {
    timespec t{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  }

  std::chrono::steady_clock::time_point start_;
  double cpu_start_;
};

}  // namespace morse
}  // namespace tolv
