/*
 * Two caches for checks that repeat. surface_memory keeps the answer of a surface check for each
 * pair of value lists. refused_states keeps refusals for each edit state, keyed by positions, the
 * changes since a mark, and flags; a refusal goes stale once a later commit has touched those
 * quads. Both caches find a bucket by a 64-bit hash, confirm a match by bitwise comparison, and
 * drop everything when a size cap would be passed.
 */
#include "extract/try_memory.hpp"

#include <cstring>

namespace tolv::morse {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t x) { return (h ^ x) * 0x100000001b3ULL + (h >> 29); }

constexpr std::uint64_t hash_start = 0xcbf29ce484222325ULL;

// h mixed with the bits of each value.
template <class T>
std::uint64_t hash_values(std::uint64_t h, const std::vector<T>& values)
{
  static_assert(sizeof(T) == sizeof(std::uint64_t), "64-bit values");
  for (const T& x : values) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    h = mix(h, bits);
  }
  // Mixing in the length keeps splits apart: before [a] with after [b, c] and before [a, b] with
  // after [c] feed the same bits but with different lengths.
  return mix(h, values.size());
}

// Whether two lists of values are the same bit for bit.
template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b)
{
  // Bitwise, so 0.0 and -0.0 differ and a NaN matches its own bits.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace

bool surface_memory::answer(const glide_surface_check& check, const std::vector<double>& before,
                            const std::vector<double>& after, bool remember)
{
  if (!remember) return check(before, after);
  const std::uint64_t key = hash_values(hash_values(hash_start, before), after);
  for (const known& k : answers_[key])
    if (same_bits(k.before, before) && same_bits(k.after, after)) return k.keeps;
  const bool keeps = check(before, after);
  // Once the new lists would pass the cap, every stored answer is dropped, not only old ones, and
  // the count restarts.
  if (values_ + before.size() + after.size() > max_values_) {
    answers_.clear();
    values_ = 0;
  }
  answers_[key].push_back(known{before, after, keeps});
  values_ += before.size() + after.size();
  return keeps;
}

const try_refusal* refused_states::find(const quad_editor& m, std::size_t mark, const std::vector<std::size_t>& at,
                                        std::size_t touched, std::size_t flags)
{
  // The size of at goes in before its ids, which keeps them apart from the changed ids that
  // follow.
  ids_.assign({flags, at.size()});
  ids_.insert(ids_.end(), at.begin(), at.end());
  m.changes_since(mark, changed_, places_);
  ids_.insert(ids_.end(), changed_.begin(), changed_.end());
  key_ = hash_values(hash_values(hash_start, ids_), places_);
  commits_ = m.commits();
  stale_ = nullptr;
  const auto found = refused_.find(key_);
  if (found != refused_.end())
    for (refused& k : found->second)
      if (same_bits(k.ids, ids_) && same_bits(k.places, places_)) {
        if (touched > k.commits) {  // a commit since has touched the quads at `at`
          stale_ = &k;
          // Returning null makes the caller check again; remember then overwrites this entry in
          // place through stale_.
          return nullptr;
        }
        k.commits = commits_;  // the quads at `at` are still as they were then
        // The pointer stays valid only until a remember adds to this key's list or clears the
        // cache.
        return &k.r;
      }
  return nullptr;
}

// Uses the key, ids, places and commit count left by the last find, so find must come first.
void refused_states::remember(const try_refusal& r)
{
  if (stale_ != nullptr) {
    stale_->commits = commits_;
    stale_->r = r;
    return;
  }
  if (values_ + ids_.size() + places_.size() > max_values_) {
    refused_.clear();
    values_ = 0;
  }
  refused_[key_].push_back(refused{ids_, places_, commits_, r});
  values_ += ids_.size() + places_.size();
}

}  // namespace tolv::morse
