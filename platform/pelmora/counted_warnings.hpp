#pragma once
// Warnings that a stage may raise many times (once per face, per region, per
// solve) are collected here and printed once each, with their count and the
// first place they were raised, when the run ends:
//   -- [ WARNING ] The frame does not align feature. (405 times, first at face 17)
// The detail that only helps a developer (matrix dumps) is printed only with
// the run's debug option (debug=1).
#include <cstddef>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace pelmora {

class counted_warnings {
 public:
  // Records `times` occurrences of the warning `text` (the line without its
  // "-- [ WARNING ] " head); `place` ("face 17") is kept from the first.
  void note(const std::string& text, const std::string& place = "", std::size_t times = 1)
  {
    if (times == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (entry& e : entries_)
      if (e.text == text) {
        e.times += times;
        return;
      }
    entries_.push_back({text, place, times});
  }

  // The warnings recorded since the last flush, in the order first raised,
  // one line each; then forgets them.
  void flush(std::ostream& out)
  {
    std::vector<entry> taken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      taken.swap(entries_);
    }
    for (const entry& e : taken) out << line(e.text, e.place, e.times) << std::endl;
  }

  // The printed line of a warning raised `times` times, first at `place`.
  static std::string line(const std::string& text, const std::string& place, std::size_t times)
  {
    std::string s = "-- [ WARNING ] " + text;
    if (times > 1)
      s += " (" + std::to_string(times) + " times" + (place.empty() ? "" : ", first at " + place) + ")";
    else if (!place.empty())
      s += " (at " + place + ")";
    return s;
  }

  // A place given by its coordinates: "(x, y, z)", 6 significant digits.
  static std::string point(const double* p)
  {
    char text[96];
    std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g)", p[0], p[1], p[2]);
    return text;
  }

  bool empty()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.empty();
  }

 private:
  struct entry {
    std::string text, place;
    std::size_t times;
  };
  std::mutex mutex_;
  std::vector<entry> entries_;
};

// The run's collection, printed on the error stream when the run ends (a run
// may pass through a stage several times: remeshings, passes towards a quad
// count; each warning is then still one line).
inline counted_warnings& run_warnings()
{
  static counted_warnings w;
  return w;
}
inline void flush_run_warnings() { run_warnings().flush(std::cerr); }

// The run's debug option: developer detail (matrix dumps) goes to the error
// stream only when it is set.
inline bool& debug_output()
{
  static bool on = false;
  return on;
}

}  // namespace pelmora
