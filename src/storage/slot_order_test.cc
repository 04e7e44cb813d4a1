#include "storage/slot_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelvor::storage {
namespace {

std::vector<SlotOrder::Slot> Slots(const SlotOrder& order) {
  std::vector<SlotOrder::Slot> slots;
  for (std::size_t i = 0; i < order.size(); ++i) slots.push_back(order[i]);
  return slots;
}

// A change: an insert of `slot` at `position`, or (with erase) taking out
// the slot at `position`.
struct Change {
  std::size_t position;
  SlotOrder::Slot slot;
  bool erase = false;
};

// Every change applied to the order and to a plain list alike leaves the
// two the same.
void ExpectSameAsAList(const std::vector<Change>& changes) {
  SlotOrder order;
  std::vector<SlotOrder::Slot> list;
  for (const Change& change : changes) {
    const auto at = list.begin() + static_cast<std::ptrdiff_t>(change.position);
    if (change.erase) {
      order.erase(change.position);
      list.erase(at);
    } else {
      order.insert(change.position, change.slot);
      list.insert(at, change.slot);
    }
    ASSERT_EQ(list, Slots(order));
  }
}

TEST(SlotOrderTest, PlacesAndTakesOutAsAListDoes) {
  // At the front, at the back, next to the last place, across the gap both
  // ways, and around the growth of the room.
  ExpectSameAsAList({{0, 1}, {1, 2}, {0, 3}, {1, 4}, {4, 5}, {2, 6}, {3, 7}, {0, 8}});
  ExpectSameAsAList({{0, 1}, {0, 2}, {0, 0, true}, {0, 3}, {1, 0, true}, {0, 0, true}});
  // Places picked by a fixed sequence, every seventh change a take-out.
  std::vector<Change> many;
  std::size_t size = 0;
  std::uint32_t state = 12345;
  for (SlotOrder::Slot n = 0; n < 400; ++n) {
    state = state * 1103515245 + 12345;
    const bool erase = n % 7 == 6 && size > 0;
    many.push_back({(state >> 8) % (erase ? size : size + 1), n, erase});
    size = erase ? size - 1 : size + 1;
  }
  ExpectSameAsAList(many);
}

TEST(SlotOrderTest, ClearAndReserveKeepNothingAndChangeNothing) {
  SlotOrder order;
  order.push_back(7);
  order.reserve(100);
  order.push_back(8);
  EXPECT_EQ((std::vector<SlotOrder::Slot>{7, 8}), Slots(order));
  order.clear();
  EXPECT_TRUE(order.empty());
  order.insert(0, 9);
  EXPECT_EQ(std::vector<SlotOrder::Slot>{9}, Slots(order));
}

}  // namespace
}  // namespace kelvor::storage
