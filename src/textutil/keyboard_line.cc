// The edited keyboard line: the refill of KeyboardLine.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/terminal.h"
#include "textutil/console_charset.h"
#include "textutil/keyboard.h"
#include "textutil/messages.h"

namespace kelvor::textutil {
namespace {

constexpr std::size_t kMaxLine = 126;
constexpr int kEnter = 13;
constexpr int kLineFeed = 10;

// The line typed before, the template of Ctrl-D and Ctrl-F.
std::string previous_line;
// The last line ended with a CR; an LF right after it belongs to that end.
bool ended_by_cr = false;

class LineEditor {
 public:
  // Acts on one key that does not end the line.
  void Key(int key) {
    switch (key) {
      case 8:
      case 19:
      case 127:
        RemoveLast();
        break;
      case 27:
      case 1:
        RemoveAll();
        break;
      case 4:
        Recall(1);
        break;
      case 6:
        Recall(kMaxLine);
        break;
      case 0:
        ReadKeyCode();
        break;  // an extended key inserts nothing
      default:
        if (key >= 32) Insert(std::string(1, static_cast<char>(key)));
        break;
    }
  }
  const std::string& Line() const { return line_; }

 private:
  void Insert(const std::string& text) {
    std::string added = text.substr(0, kMaxLine - line_.size());
    line_ += added;
    platform::WriteScreen(ConsoleBytes(added));
  }
  void RemoveLast() {
    if (line_.empty()) return;
    line_.pop_back();
    platform::WriteScreen(messages::kRubOut);
  }
  void RemoveAll() {
    while (!line_.empty()) RemoveLast();
  }
  // Brings back up to `count` further characters of the line typed before.
  void Recall(std::size_t count) {
    if (line_.size() < previous_line.size()) Insert(previous_line.substr(line_.size(), count));
  }

  std::string line_;
};

// Whether `key` ends the line being typed.
bool EndsLine(int key, bool first_key) {
  if (key == kEnter) return true;
  return key == kLineFeed && !(first_key && ended_by_cr);
}

std::size_t Store(const std::string& line, bool with_line_end, char* buffer, std::size_t size) {
  std::string stored = with_line_end ? line + "\r\n" : line;
  std::size_t n = std::min(stored.size(), size);
  std::memcpy(buffer, stored.data(), n);
  previous_line = line;
  return n;
}

}  // namespace

std::size_t ReadKeyboardLine(char* buffer, std::size_t size) {
  LineEditor editor;
  for (bool first = true;; first = false) {
    int key = ReadKeyCode();
    if (key == kNoMoreKeys) return Store(editor.Line(), false, buffer, size);
    if (EndsLine(key, first)) {
      ended_by_cr = key == kEnter;
      platform::WriteScreen(ConsoleLineEnd());
      return Store(editor.Line(), true, buffer, size);
    }
    editor.Key(key);
  }
}

}  // namespace kelvor::textutil
