// Growable arrays of owned items with a stored form, kept in the order
// given, and the binary search of positions in key order. A concrete
// collection supplies the hooks that read and write one item (its items are
// released through their unique_ptr, which is the release hook).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "storage/object_stream.h"

namespace kelvor::storage {

inline constexpr std::int16_t MaxItems = 16380;

// Collection errors; the fatal stop is 212 - code.
enum class CollectionError : std::int16_t {
  BadIndex = -1,        // stop 213
  CollectionFull = -2,  // stop 214
};

// The fatal stop of a collection error.
[[noreturn]] void StopOnCollectionError(CollectionError code);

// Whether a stored collection's items load: a Count neither negative nor
// beyond the stored Capacity as a collection takes it (0 .. MaxItems).
inline bool StoredCountLoads(std::int16_t count, std::int16_t capacity) {
  return count >= 0 && count <= std::clamp(capacity, std::int16_t{0}, MaxItems);
}

template <typename Item>
class Collection : public Storable {
 public:
  // The arrays are made with room for `capacity` items at once, so that
  // filling a small collection (a variant's examples) does not grow them
  // step by step.
  Collection(std::int16_t capacity, std::int16_t grow_by) : grow_by_(grow_by) {
    SetCapacity(capacity);
    items_.reserve(static_cast<std::size_t>(capacity_));
    owned_.reserve(static_cast<std::size_t>(capacity_));
  }
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;
  ~Collection() override = default;

  // A collection error: the fatal stop 212 - code.
  void Error(CollectionError code, std::int16_t /*info*/) const { StopOnCollectionError(code); }
  virtual std::unique_ptr<Item> ReadItem(ObjectStream& stream) = 0;
  // Appends the item.
  void Insert(std::unique_ptr<Item> item) { InsertAt(Count(), std::move(item)); }
  virtual void WriteItem(ObjectStream& stream, const Item& item) const = 0;
  // Clamped to Count .. MaxItems.
  void SetCapacity(std::int16_t capacity);
  // Count, Capacity, GrowBy, then every item through WriteItem.
  virtual void Store(ObjectStream& stream) const;

  std::int16_t Count() const { return static_cast<std::int16_t>(items_.size()); }
  std::int16_t Capacity() const { return capacity_; }
  std::int16_t GrowBy() const { return grow_by_; }

  // An index outside 0 .. Count - 1 is the error BadIndex (then nullptr).
  Item* ItemAt(std::int16_t index) const;
  // Places the item at 0 .. Count, growing the array by GrowBy when full;
  // an array that cannot grow is the error CollectionFull.
  void InsertAt(std::int16_t index, std::unique_ptr<Item> item);
  // Takes the item out and hands it to the caller.
  std::unique_ptr<Item> RemoveAt(std::int16_t index);

 protected:
  // The load constructor's work: Count, Capacity and GrowBy, then Count
  // items through ReadItem. Derived load constructors call it first in
  // their body, where the hooks are their own. A stored Count that is
  // negative or beyond the stored capacity (a damaged file) reads no items
  // and puts the stream in error.
  void LoadCollection(ObjectStream& stream);
  bool InRange(std::int16_t index) const { return index >= 0 && index < Count(); }
  // Back to a new collection's state: no items, the given capacity and step.
  void Reset(std::int16_t capacity, std::int16_t grow_by) {
    items_.clear();
    owned_.clear();
    capacity_ = 0;
    grow_by_ = grow_by;
    SetCapacity(capacity);
  }

 private:
  // Takes the owning pointer of the item out of owned_.
  std::unique_ptr<Item> Disown(const Item* item);

  // The items in their order, as plain pointers, so that making room for
  // one moves the pointers behind it in a single block; owned_ holds them,
  // in no particular order.
  std::vector<Item*> items_;
  std::vector<std::unique_ptr<Item>> owned_;
  std::int16_t capacity_ = 0;
  std::int16_t grow_by_ = 0;
};

struct FindResult {
  bool Found = false;
  // The position of the equal key, or where the key would be inserted.
  std::int16_t Index = 0;
};

// Binary search of the positions 0 .. count - 1, whose keys are in order;
// `compare_at` compares the key at a position with the one sought
// (negative, 0 or positive). Without equal keys the search stops at the
// first equal key it meets; with them it goes on to the first of them.
template <typename CompareAt>
FindResult SearchSorted(int count, bool allow_equal_keys, CompareAt compare_at) {
  FindResult result;
  int low = 0;
  int high = count - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int c = compare_at(middle);
    if (c < 0) {
      low = middle + 1;
      continue;
    }
    high = middle - 1;
    if (c != 0) continue;
    result.Found = true;
    if (!allow_equal_keys) low = middle;
  }
  result.Index = static_cast<std::int16_t>(low);
  return result;
}

// ---- Collection ----

template <typename Item>
void Collection<Item>::SetCapacity(std::int16_t capacity) {
  capacity_ = std::clamp(capacity, Count(), MaxItems);
}

template <typename Item>
void Collection<Item>::Store(ObjectStream& stream) const {
  stream.WriteInt16(Count());
  stream.WriteInt16(capacity_);
  stream.WriteInt16(grow_by_);
  for (const Item* item : items_) WriteItem(stream, *item);
}

template <typename Item>
Item* Collection<Item>::ItemAt(std::int16_t index) const {
  if (InRange(index)) return items_[index];
  Error(CollectionError::BadIndex, index);
  return nullptr;
}

template <typename Item>
void Collection<Item>::InsertAt(std::int16_t index, std::unique_ptr<Item> item) {
  if (index < 0 || index > Count()) return Error(CollectionError::BadIndex, index);
  if (Count() == capacity_) {
    SetCapacity(static_cast<std::int16_t>(std::clamp(Count() + grow_by_, 0, int{MaxItems})));
    if (Count() == capacity_) return Error(CollectionError::CollectionFull, Count());
  }
  items_.insert(items_.begin() + index, item.get());
  owned_.push_back(std::move(item));
}

template <typename Item>
std::unique_ptr<Item> Collection<Item>::RemoveAt(std::int16_t index) {
  if (!InRange(index)) {
    Error(CollectionError::BadIndex, index);
    return nullptr;
  }
  const Item* item = items_[index];
  items_.erase(items_.begin() + index);
  return Disown(item);
}

template <typename Item>
std::unique_ptr<Item> Collection<Item>::Disown(const Item* item) {
  const auto at = std::find_if(owned_.begin(), owned_.end(),
                               [item](const std::unique_ptr<Item>& p) { return p.get() == item; });
  std::unique_ptr<Item> taken = std::move(*at);
  *at = std::move(owned_.back());
  owned_.pop_back();
  return taken;
}

template <typename Item>
void Collection<Item>::LoadCollection(ObjectStream& stream) {
  const std::int16_t count = stream.ReadInt16();
  const std::int16_t capacity = stream.ReadInt16();
  Reset(capacity, stream.ReadInt16());
  if (!StoredCountLoads(count, capacity)) {
    // The items would lie beyond the array the record itself declares.
    stream.Error(StreamStatus::StatusReadPastEnd, 0);
    return;
  }
  items_.reserve(static_cast<std::size_t>(count));
  owned_.reserve(static_cast<std::size_t>(count));
  for (std::int16_t i = 0; i < count; ++i) {
    owned_.push_back(ReadItem(stream));
    items_.push_back(owned_.back().get());
  }
}

}  // namespace kelvor::storage
