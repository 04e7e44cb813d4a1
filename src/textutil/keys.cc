// Single keys from the keyboard, the escape sequences of extended keys and
// the break.
#include <csignal>
#include <string>
#include <utility>

#include "platform/process.h"
#include "platform/terminal.h"
#include "textutil/charset.h"
#include "textutil/console_charset.h"
#include "textutil/keyboard.h"
#include "textutil/messages.h"
#include "textutil/program_end.h"
#include "textutil/text_channel.h"

namespace kelvor::textutil {
namespace {

constexpr int kTimedOut = -2;
constexpr int kNone = -1;
constexpr int kEscape = 27;
constexpr int kCtrlC = 3;
// How long the rest of an escape sequence may take to follow its Esc.
constexpr int kSequenceWaitMs = 80;
constexpr std::size_t kMaxSequence = 16;
// The second code of the key that sends a byte 0 (Ctrl-2).
constexpr int kNulKeyCode = 3;

int second_code = kNone;  // of an extended key, still to be taken
int pushed_back = kNone;  // a byte read ahead that belongs to the next key

[[noreturn]] void Break() {
  platform::DropInput();
  platform::WriteScreen(std::string(messages::kBreakEcho) + std::string(ConsoleLineEnd()));
  EndProgram(255);
}

// A signal ended the wait: Ctrl-C is a break, the others end quietly.
[[noreturn]] void ActOnSignal() {
  if (platform::PendingSignal() == SIGINT) Break();
  EndProgram(255);
}

// The next input byte, kTimedOut, or kNoMoreKeys.
int NextByte(int timeout_ms) {
  if (pushed_back != kNone) return std::exchange(pushed_back, kNone);
  unsigned char byte = 0;
  switch (platform::WaitInputByte(timeout_ms, &byte)) {
    case platform::InputWait::Byte:
      return byte;
    case platform::InputWait::TimedOut:
      return kTimedOut;
    case platform::InputWait::Ended:
      return kNoMoreKeys;
    case platform::InputWait::Interrupted:
      break;
  }
  ActOnSignal();
}

bool EndsSequence(const std::string& sequence) {
  auto last = static_cast<unsigned char>(sequence.back());
  if (sequence[0] == 'O') return sequence.size() == 2;
  if (sequence == "[[") return false;
  return sequence.size() > 1 && last >= 0x40 && last <= 0x7E;
}

// The rest of an escape sequence after ESC and its first byte.
std::string ReadSequence(int first) {
  std::string sequence(1, static_cast<char>(first));
  while (!EndsSequence(sequence) && sequence.size() < kMaxSequence) {
    int byte = NextByte(kSequenceWaitMs);
    if (byte < 0) break;
    sequence += static_cast<char>(byte);
  }
  return sequence;
}

// After an Esc: a lone Esc, or the escape sequence of an extended key.
int ReadEscape() {
  int next = NextByte(kSequenceWaitMs);
  if (next == kCtrlC) Break();
  if (next != '[' && next != 'O') {
    if (next >= 0) pushed_back = next;
    return kEscape;
  }
  second_code = ExtendedKeyCode(ReadSequence(next));
  return 0;
}

// Completes the UTF-8 sequence begun in *sequence; false when a byte that
// cannot go on it comes (it is kept for the next key) or none comes.
bool CompleteUtf8(std::string* sequence) {
  const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>((*sequence)[0]));
  while (sequence->size() < length) {
    int byte = NextByte(kSequenceWaitMs);
    if (byte < 0x80 || byte > 0xBF) {
      if (byte >= 0) pushed_back = byte;
      return false;
    }
    *sequence += static_cast<char>(byte);
  }
  return true;
}

// The CP866 code of the letter whose UTF-8 sequence `lead` begins, or
// kNone for a letter the code page lacks (or broken bytes): no key.
int ReadUtf8Key(int lead) {
  std::string sequence(1, static_cast<char>(lead)), cp866;
  if (!CompleteUtf8(&sequence) || Utf8ToCp866(sequence, &cp866) != std::string::npos) return kNone;
  return static_cast<unsigned char>(cp866[0]);
}

}  // namespace

void StartKeyboard() {
  platform::InstallSignalHandlers();
  platform::OpenTerminal();
  KeyboardLine();
}

// What the console holds is shown before a key is awaited, unless the
// keys come from a file: those answers were there before any question,
// so the console goes on in blocks.
void PrepareKeyboard() {
  platform::EnterKeyMode();
  if (!platform::KeysFromFile()) WriteOutConsole();
}

bool KeyAvailable() {
  platform::EnterKeyMode();
  return second_code != kNone || pushed_back != kNone || platform::InputWaiting();
}

int ReadKeyCode() {
  PrepareKeyboard();
  if (second_code != kNone) return std::exchange(second_code, kNone);
  int byte = NextByte(-1);
  if (byte == kCtrlC) Break();
  if (byte == kEscape) return ReadEscape();
  if (byte == 0) second_code = kNulKeyCode;
  if (byte < 0x80) return byte;
  int key =
      KeyboardSpeaksUtf8() ? ReadUtf8Key(byte) : TypedCharacter(static_cast<unsigned char>(byte));
  return key != kNone ? key : ReadKeyCode();  // a character no key gives is ignored
}

}  // namespace kelvor::textutil
