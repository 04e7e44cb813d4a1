#include "storage/slot_order.h"

#include <algorithm>

namespace kelvor::storage {
namespace {

constexpr std::size_t kLeastRoom = 16;

}  // namespace

void SlotOrder::clear() {
  slots_ = {};
  gap_begin_ = 0;
  gap_end_ = 0;
}

void SlotOrder::reserve(std::size_t count) {
  if (count > slots_.size()) Widen(count - slots_.size());
}

void SlotOrder::insert(std::size_t position, Slot slot) {
  if (Gap() == 0) Widen(std::max(kLeastRoom, size()));
  MoveGapTo(position);
  slots_[gap_begin_++] = slot;
}

void SlotOrder::erase(std::size_t position) {
  MoveGapTo(position);
  ++gap_end_;
}

// The slots between the gap and the position change sides of it.
void SlotOrder::MoveGapTo(std::size_t position) {
  const auto data = slots_.begin();
  if (position < gap_begin_) {
    std::move_backward(data + static_cast<std::ptrdiff_t>(position),
                       data + static_cast<std::ptrdiff_t>(gap_begin_),
                       data + static_cast<std::ptrdiff_t>(gap_end_));
  } else {
    std::move(data + static_cast<std::ptrdiff_t>(gap_end_),
              data + static_cast<std::ptrdiff_t>(position + Gap()),
              data + static_cast<std::ptrdiff_t>(gap_begin_));
  }
  gap_end_ = position + Gap();
  gap_begin_ = position;
}

// The gap grows by `room` slots, at the end of the list.
void SlotOrder::Widen(std::size_t room) {
  MoveGapTo(size());
  slots_.resize(slots_.size() + room);
  gap_end_ = slots_.size();
}

}  // namespace kelvor::storage
