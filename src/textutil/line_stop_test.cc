#include "textutil/line_stop.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvor::textutil
