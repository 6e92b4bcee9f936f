#pragma once
// What the valence cleanup (extract/collapse_quads.cpp) remembers of its
// tries, so that a question asked again is answered without measuring: the
// surface check's answers by the corner places it was given, and the tries
// refused since the last commit by the state their changes left. Both are
// exact (keyed by every bit the answer reads) and bounded: past their bound
// they forget everything at once, which costs time and changes no answer.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "extract/collapse_quads.hpp"
#include "extract/quad_editor.hpp"

namespace tolv::morse {

// The surface check's answers for the corner places before and after.
class surface_memory {
 public:
  // The check's answer for before and after: asked once for each pair of
  // places (bit for bit), while remembered. With `remember` false, asked
  // every time.
  bool answer(const glide_surface_check& check, const std::vector<double>& before, const std::vector<double>& after,
              bool remember = true);

 private:
  struct known {
    std::vector<double> before, after;
    bool keeps;
  };
  std::unordered_map<std::uint64_t, std::vector<known>> answers_;
  std::size_t values_ = 0, max_values_ = std::size_t(1) << 17;  // about 1 MB
};

// What a refused try counted, and whether the surface check refused it.
struct try_refusal {
  bool off_surface = false;
  std::size_t glides_off = 0, cancellings_off = 0, cancelled_on = 0;
};

// The tries refused, by the state their changes left: the flags of the bars
// they met, the vertices `at` they measured round and what the changes
// altered (quad_editor::changes_since), with the commit count when refused.
// While no commit has touched the quads at `at`, the changes leave the same
// state however they reached it, and the answer is the same.
class refused_states {
 public:
  // The refusal of the state m is in (the try's changes applied since
  // `mark`), or null; touched: the last commit that touched the quads at
  // `at` (quad_editor::last_touch, before the changes). The state is kept
  // for remember.
  const try_refusal* find(const quad_editor& m, std::size_t mark, const std::vector<std::size_t>& at,
                          std::size_t touched, std::size_t flags);
  // Remembers the refusal of the state the last find saw.
  void remember(const try_refusal& r);

 private:
  struct refused {
    std::vector<std::size_t> ids;
    std::vector<double> places;
    std::size_t commits;
    try_refusal r;
  };
  std::unordered_map<std::uint64_t, std::vector<refused>> refused_;
  std::size_t values_ = 0, max_values_ = std::size_t(1) << 17;  // about 1 MB
  std::uint64_t key_ = 0;
  std::size_t commits_ = 0;
  refused* stale_ = nullptr;  // the last find's state, refused before a commit that touched its quads
  std::vector<std::size_t> ids_, changed_;
  std::vector<double> places_;
};

}  // namespace tolv::morse
