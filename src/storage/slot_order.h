// The order of an index's entries as a list of their slots, two bytes
// each, with a gap kept where the last one was placed or taken out: the
// next change there moves nothing, and one elsewhere moves only the slots
// between the two places. Keys added in the order of their numbers land
// next to one another, so adding a whole text moves almost nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvor::storage {

class SlotOrder {
 public:
  using Slot = std::uint16_t;

  std::size_t size() const { return slots_.size() - Gap(); }
  bool empty() const { return size() == 0; }
  Slot operator[](std::size_t position) const {
    return slots_[position < gap_begin_ ? position : position + Gap()];
  }

  void clear();
  void reserve(std::size_t count);
  void push_back(Slot slot) { insert(size(), slot); }
  // `position` is at most size().
  void insert(std::size_t position, Slot slot);
  // `position` is below size().
  void erase(std::size_t position);

 private:
  std::size_t Gap() const { return gap_end_ - gap_begin_; }
  void MoveGapTo(std::size_t position);
  void Widen(std::size_t room);

  // The slots in order, with [gap_begin_, gap_end_) unused.
  std::vector<Slot> slots_;
  std::size_t gap_begin_ = 0;
  std::size_t gap_end_ = 0;
};

}  // namespace kelvor::storage
