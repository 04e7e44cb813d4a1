// Text channels: text files and the standard streams, each with a 128-byte
// buffer.
//
// Reading: a CR ends a line and an LF directly after it belongs to the line
// end; any other LF is an ordinary character. A Ctrl-Z (26) ends the text
// for line reads, number reads and the end test, as does the end of the
// file. Writing: the bytes collect in the buffer; a full buffer is written
// at once, and a write statement (ended by EndWrite or WriteLineEnd) is
// written out at once on a character device such as the terminal.
//
// Failures become the pending error (io_error.h); while one is pending the
// transfers do nothing, but opening and closing are always performed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace kelvor::textutil {

inline constexpr char kCtrlZ = 26;

class TextChannel {
 public:
  static constexpr std::size_t kBufferSize = 128;

  TextChannel() = default;
  // An open channel is written out and its file released; the pending
  // error is not touched.
  ~TextChannel();
  TextChannel(const TextChannel&) = delete;
  TextChannel& operator=(const TextChannel&) = delete;

  bool IsOpen() const { return mode_ != Mode::Closed; }

 private:
  enum class Mode { Closed, Reading, Writing };

  friend void OpenTextRead(TextChannel& channel, std::string_view name);
  friend void OpenTextWrite(TextChannel& channel, std::string_view name);
  friend void CloseText(TextChannel& channel);
  friend TextChannel& KeyboardLine();
  friend class ChannelBuffer;

  Mode mode_ = Mode::Closed;
  platform::Handle handle_ = platform::kNoHandle;
  bool keyboard_ = false;   // refilled with edited keyboard lines
  bool statement_ = false;  // written out at the end of every write statement
  bool lossy_ = false;      // a failing write loses its bytes and reports nothing
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  std::array<char, kBufferSize> buffer_{};
};

// Opens an existing file for reading (empty name: the standard input).
void OpenTextRead(TextChannel& channel, std::string_view name);
// Creates the file, or empties an existing one, for writing (empty name:
// the standard output).
void OpenTextWrite(TextChannel& channel, std::string_view name);
// Writes out a writing channel's buffer and releases its file (the
// standard handles are kept); 103 when the channel is not open.
void CloseText(TextChannel& channel);

// The characters up to the next CR or Ctrl-Z (neither consumed), at most
// `max` of them.
std::string ReadToLineEnd(TextChannel& channel, std::size_t max = 255);
// The next character, whatever it is; Ctrl-Z at the end of the file.
char ReadChar(TextChannel& channel);
// Skips blanks and line ends, then converts the next word; 0 and 106 when
// it is no number, 0 at the end of the text.
std::int32_t ReadNumber(TextChannel& channel);
// Consumes up to and including the next line end; stops at a Ctrl-Z.
void SkipLine(TextChannel& channel);
// True at the end of the file or before a Ctrl-Z; consumes nothing.
bool AtEndOfText(TextChannel& channel);

// S, after blanks up to Width.
void WriteText(TextChannel& channel, std::string_view s, std::uint16_t width = 0);
// C, after blanks up to Width.
void WriteChar(TextChannel& channel, char c, std::uint16_t width = 0);
// The decimal text of V, after blanks up to Width.
void WriteNumber(TextChannel& channel, std::int32_t v, std::uint16_t width = 0);
// Ends a write statement.
void EndWrite(TextChannel& channel);
// Writes CR LF and ends the write statement.
void WriteLineEnd(TextChannel& channel);

// The channel on the standard output that every message is written to.
// What it holds is written out at every end of the process.
TextChannel& ConsoleOut();
// Writes out what ConsoleOut holds, whatever is pending; a failure is not
// reported.
void WriteOutConsole();
// The standard input channel, bound to the keyboard: each refill reads one
// edited keyboard line (keyboard.h).
TextChannel& KeyboardLine();

}  // namespace kelvor::textutil
