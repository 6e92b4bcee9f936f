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

// The tries refused since the last commit, by the state their changes left:
// the flags of the bars they met, the vertices `at` they measured round, the
// live quads at those vertices (ids and corners) and their corners' places.
// Since the last commit every try starts from the same quads, so the state
// after and the bars decide the answer, however the changes reached it.
class refused_states {
 public:
  // The refusal of the state m is in (the try's changes applied), or null;
  // quads: the live quads at `at` as quads_round gives them. The state is
  // kept for remember. Forgets everything when m has committed since the
  // last call.
  const try_refusal* find(const quad_editor& m, const std::vector<std::size_t>& at,
                          const std::vector<std::size_t>& quads, std::size_t flags);
  // Remembers the refusal of the state the last find saw.
  void remember(const try_refusal& r);

 private:
  struct refused {
    std::vector<std::size_t> ids;
    std::vector<double> places;
    try_refusal r;
  };
  std::unordered_map<std::uint64_t, std::vector<refused>> refused_;
  std::size_t commits_ = 0, values_ = 0, max_values_ = std::size_t(1) << 17;  // about 1 MB
  std::uint64_t key_ = 0;
  std::vector<std::size_t> ids_;
  std::vector<double> places_;
};

}  // namespace tolv::morse
