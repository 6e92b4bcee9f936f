#pragma once
// A hash map from vertex pairs to values with open addressing (linear
// probing, backward-shift erase): one flat array, no allocation per entry.
// The splitting loop keeps every directed edge of a growing mesh in one of
// these; node-based maps spent most of the loop's time in allocation and
// cache misses.
#include <cstddef>
#include <vector>

#include "refine/refine_types.hpp"

namespace tolv {
namespace morse {

template <typename V>
class pair_map {
 public:
  pair_map() { reserve(0); }
  explicit pair_map(size_t expected) { reserve(expected); }

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Room for n entries without growing.
  void reserve(size_t n)
  {
    size_t cap = 16;
    while (cap * 7 < n * 10) cap *= 2;
    if (cap > slots_.size()) rehash(cap);
  }

  V* find(const vert_pair& key)
  {
    const size_t i = locate(key);
    return i == npos ? nullptr : &slots_[i].value;
  }
  const V* find(const vert_pair& key) const
  {
    const size_t i = locate(key);
    return i == npos ? nullptr : &slots_[i].value;
  }
  bool contains(const vert_pair& key) const { return locate(key) != npos; }

  // Inserts key -> value unless key is present (its value is then kept).
  // Returns the entry's value and whether it was inserted.
  std::pair<V*, bool> emplace(const vert_pair& key, const V& value)
  {
    if ((count_ + 1) * 10 > slots_.size() * 7) rehash(2 * slots_.size());
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      slot& s = slots_[i];
      if (s.first == empty_id) {
        s = {key.first, key.second, value};
        ++count_;
        return {&s.value, true};
      }
      if (s.first == key.first && s.second == key.second) return {&s.value, false};
    }
  }

  // Removes key; false when it is absent.
  bool erase(const vert_pair& key)
  {
    size_t hole = locate(key);
    if (hole == npos) return false;
    // Shift back the entries of the run after the hole whose home does not
    // lie cyclically in (hole, j].
    for (size_t j = (hole + 1) & mask_; slots_[j].first != empty_id; j = (j + 1) & mask_) {
      const size_t h = home({slots_[j].first, slots_[j].second});
      const bool stays = hole < j ? (h > hole && h <= j) : (h > hole || h <= j);
      if (stays) continue;
      slots_[hole] = slots_[j];
      hole = j;
    }
    slots_[hole].first = empty_id;
    --count_;
    return true;
  }

  // fn(key, value) for every entry, in no particular order.
  template <typename Fn>
  void for_each(Fn&& fn) const
  {
    for (const slot& s : slots_)
      if (s.first != empty_id) fn(vert_pair(s.first, s.second), s.value);
  }

 private:
  static constexpr size_t empty_id = static_cast<size_t>(-1);
  static constexpr size_t npos = static_cast<size_t>(-1);
  struct slot {
    size_t first = empty_id, second = 0;
    V value{};
  };

  size_t home(const vert_pair& key) const { return vert_pair_hash()(key) & mask_; }

  size_t locate(const vert_pair& key) const
  {
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      const slot& s = slots_[i];
      if (s.first == empty_id) return npos;
      if (s.first == key.first && s.second == key.second) return i;
    }
  }

  void rehash(size_t cap)
  {
    std::vector<slot> old(cap);
    old.swap(slots_);
    mask_ = cap - 1;
    count_ = 0;
    for (const slot& s : old)
      if (s.first != empty_id) emplace({s.first, s.second}, s.value);
  }

  std::vector<slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

}  // namespace morse
}  // namespace tolv
