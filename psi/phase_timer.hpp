#pragma once
// Wall-clock time of the phases of a run, printed as detail lines
// "-- time of <phase>: X s" so that a log shows where the time went.
#include <chrono>
#include <iostream>

namespace tolv {
namespace morse {

class phase_timer {
 public:
  phase_timer() : start_(std::chrono::steady_clock::now()) {}
  // Prints the seconds since construction or the previous report, and starts
  // timing the next phase.
  void report(const char* phase)
  {
    const auto now = std::chrono::steady_clock::now();
    std::cout << "-- time of " << phase << ": " << std::chrono::duration<double>(now - start_).count() << " s"
              << std::endl;
    start_ = now;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace morse
}  // namespace tolv
