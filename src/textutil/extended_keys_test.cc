/*
 * Checks ExtendedKeyCode on the bytes after the Esc, for known keys and for sequences that must
 * give 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "textutil/keyboard.h"

namespace kelvor::textutil {
namespace {

TEST(ExtendedKeyCodeTest, GivesThePcScanCodes) {
  struct Case {
    std::string sequence;
    int code;
  };
  // Modifiers do not change the code: "[3;2~" is read as number 3 up to the semicolon, giving 83,
  // and "[1;5A" goes by its final A.
  const Case cases[] = {
      {"[A", 72},    {"[B", 80},    {"[D", 75},    {"[C", 77},    {"OA", 72},   {"OD", 75},
      {"[H", 71},    {"[F", 79},    {"OH", 71},    {"OF", 79},    {"[1~", 71},  {"[7~", 71},
      {"[4~", 79},   {"[8~", 79},   {"[5~", 73},   {"[6~", 81},   {"[2~", 82},  {"[3~", 83},
      {"OP", 59},    {"OQ", 60},    {"OR", 61},    {"OS", 62},    {"[11~", 59}, {"[15~", 63},
      {"[17~", 64},  {"[21~", 68},  {"[23~", 133}, {"[24~", 134}, {"[[A", 59},  {"[[E", 63},
      {"[1;5A", 72}, {"[3;2~", 83}, {"[1;2P", 59},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtendedKeyCode(c.sequence), c.code) << c.sequence;
}

TEST(ExtendedKeyCodeTest, UnknownSequencesGiveZero) {
  // The long number stops growing at 9999, so it cannot overflow and matches no key.
  const char* sequences[] = {"", "[", "O", "[99~", "[Z", "x1", "[[Z", "OPQ", "[999999999999~"};
  for (const char* sequence : sequences) EXPECT_EQ(ExtendedKeyCode(sequence), 0) << sequence;
}

}  // namespace
}  // namespace kelvor::textutil
