#include "textutil/line_stop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kelvor::textutil {
namespace {

// The place of the first stop, counted from the start; the length when
// there is none.
std::size_t StopIn(const std::string& text) {
  return static_cast<std::size_t>(FindLineStop(text.data(), text.data() + text.size()) -
                                  text.data());
}

TEST(LineStopTest, FindsTheFirstCrLfOrCtrlZWherever) {
  const std::string filler = "\x1B\xFF\t abcdefgh\x80\xB0 ";  // codes beside and above the stops
  for (char stop : {'\r', '\n', '\x1A'}) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string text;
      while (text.size() < at) text += filler[text.size() % filler.size()];
      std::string with_stop = text + stop + "x\r";
      EXPECT_EQ(StopIn(with_stop), at) << "stop " << int{stop} << " at " << at;
      EXPECT_EQ(StopIn(text), at) << "no stop in " << at << " bytes";
    }
  }
}

TEST(LineStopTest, OtherControlCodesDoNotStop) {
  std::string text;
  for (int c = 0; c < 32; ++c) {
    if (c != 10 && c != 13 && c != 26) text += static_cast<char>(c);
  }
  EXPECT_EQ(StopIn(text), text.size());
  EXPECT_EQ(StopIn(text + "\n"), text.size());
}

// Every byte value at every place of a block: its bit is set exactly for
// a CR, an LF or a Ctrl-Z, whatever the bytes beside it.
TEST(LineStopTest, BlockMaskHasTheBitOfEveryStopAndNoOther) {
  for (char filler : {'a', '\xFF', '\r'}) {
    for (int code = 0; code < 256; ++code) {
      for (std::size_t at = 0; at < kLineStopBlock; ++at) {
        std::string block(kLineStopBlock, filler);
        block[at] = static_cast<char>(code);
        std::uint64_t expected = filler == '\r' ? ~std::uint64_t{0} : 0;
        const std::uint64_t bit = std::uint64_t{1} << at;
        expected = line_stop::IsLineStop(block[at]) ? expected | bit : expected & ~bit;
        ASSERT_EQ(LineStopMask(block.data()), expected) << "code " << code << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace kelvor::textutil
