// Text channels: text files and the standard streams. A channel's buffer
// holds 128 bytes, but for three of 64 KiB: a source text file
// (OpenSourceTextRead), whose read requests start at 128 bytes and double
// up to the buffer's size, so that a short text costs a short read; a file
// the caller made and writes whole (OpenTextWriteOn); and the standard
// output, terminal or not, whose bytes also go out before a key is read and
// before a line on the standard error.
//
// Reading: a CR LF, a lone CR and a lone LF each end a line. A Ctrl-Z (26)
// ends the text for line reads, number reads and the end test, as does
// the end of the file. Writing: the bytes collect in the buffer and a full
// buffer is written at once. A caller ends each piece of output it wants
// seen (a question, a progress text, a line) with EndWrite or WriteLineEnd;
// on a character device such as the terminal that writes the buffer out,
// while a file keeps its bytes until the buffer is full or the channel
// closed. The standard output on a device that is no terminal (/dev/null)
// keeps them as a file does. On a terminal, output that is not ended piece
// by piece (the add's progress) thus goes out in large blocks.
// The channel on the standard output writes the program's text as the
// console's face speaks (console_charset.h): its charset and its line end;
// so does a text for editing in a UTF-8 locale (UseEditorForm). Every
// other channel writes the bytes it is given, its lines ending in CR LF.
// A name (WriteName) is written as it is on every channel.
//
// Failures become the pending error (io_error.h), which stays among the
// text channels; while one is pending the transfers do nothing, but opening
// and closing are always performed. Everyone else takes it with
// TakeTextFailure, as the system's error code that every layer below the
// commands speaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "textutil/charset.h"
#include "textutil/strings.h"

namespace kelvor::textutil {

class ConsoleWriter;

inline constexpr char kCtrlZ = 26;

class TextChannel {
 public:
  static constexpr std::size_t kBufferSize = 128;
  static constexpr std::size_t kSourceBufferSize = 65536;
  // The buffer of the standard output and of a file opened with
  // OpenTextWriteOn.
  static constexpr std::size_t kBlockOutputSize = 65536;
  // No place in the buffer.
  static constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);

  TextChannel();
  // An open channel is written out and its file released; the pending
  // error is not touched.
  ~TextChannel();
  TextChannel(const TextChannel&) = delete;
  TextChannel& operator=(const TextChannel&) = delete;

  bool IsOpen() const { return mode_ != Mode::Closed; }
  // Reading a UTF-8 text: whether a character that code page 866 lacks has
  // been taken (it reads as '?').
  bool TookUnmappedCharacter() const { return unmapped_taken_; }

 private:
  enum class Mode { Closed, Reading, Writing };

  friend void OpenTextRead(TextChannel& channel, std::string_view name);
  friend void OpenSourceTextRead(TextChannel& channel, std::string_view name);
  friend std::optional<struct SourceFile> SourceFileOf(const TextChannel& channel);
  friend void OpenTextWrite(TextChannel& channel, std::string_view name);
  friend void OpenTextWriteOn(TextChannel& channel, platform::Handle handle);
  friend int ConsoleOutputError();
  friend void CloseText(TextChannel& channel);
  friend TextChannel& KeyboardLine();
  friend class ChannelBuffer;

  Mode mode_ = Mode::Closed;
  platform::Handle handle_ = platform::kNoHandle;
  bool keyboard_ = false;      // refilled with edited keyboard lines
  bool device_ = false;        // written out by every EndWrite
  bool lossy_ = false;         // a failing write loses its bytes and reports nothing
  bool owned_ = false;         // the file is released with the channel
  bool console_form_ = false;  // the program's text and line ends as the console's
  int lost_ = 0;               // lossy: the code of the first write whose bytes were lost
  // Reading UTF-8: the bytes read and not converted yet, and the place in
  // the buffer of the first character the code page lacks.
  bool utf8_in_ = false;
  Utf8Pending utf8_pending_;
  // The console at a terminal: written on a helper thread, started at the
  // first write-out.
  std::unique_ptr<ConsoleWriter> writer_;
  bool writer_wanted_ = false;
  bool source_ = false;  // opened by OpenSourceTextRead on a named file
  std::int64_t text_from_ = 0;
  std::size_t unmapped_at_ = kNoPlace;
  bool unmapped_taken_ = false;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  std::size_t next_read_ = kBufferSize;  // the size of the next read request
  std::vector<char> buffer_ = std::vector<char>(kBufferSize);
};

// Opens an existing file for reading (empty name: the standard input).
void OpenTextRead(TextChannel& channel, std::string_view name);
// Opens an existing text file for reading as OpenTextRead does. A file that
// is UTF-8 throughout and holds a byte of 0x80 or more is read converted
// to code page 866, one character a byte, without a leading byte order
// mark; any other file is read as it is.
void OpenSourceTextRead(TextChannel& channel, std::string_view name);
// The file of a source text (OpenSourceTextRead of a named file) of which
// nothing has been read yet, for a reader of its own on a helper thread:
// its handle, the place of its text's first byte (after a byte order mark)
// and whether the text is UTF-8. None for any other channel.
struct SourceFile {
  platform::Handle Handle = platform::kNoHandle;
  std::int64_t From = 0;
  bool Utf8 = false;
};
std::optional<SourceFile> SourceFileOf(const TextChannel& channel);
// Passes the first `count` characters of a source text of which nothing
// has been read yet, as reading them would, without giving them.
void PassCharacters(TextChannel& channel, std::uint64_t count);
// Creates the file, or empties an existing one, for writing (empty name:
// the standard output).
void OpenTextWrite(TextChannel& channel, std::string_view name);
// Starts writing on a file already open for writing, made by the caller
// in a way of its own; the channel releases it when closed.
void OpenTextWriteOn(TextChannel& channel, platform::Handle handle);
// Makes a channel open for writing a text for a person to edit, which the
// add reads back: in a UTF-8 locale UTF-8 with lines ending in LF, as the
// console writes; in any other CP866 with CR LF, as every channel writes.
void UseEditorForm(TextChannel& channel);
// Writes out a writing channel's buffer and releases its file (the
// standard handles are kept); 103 when the channel is not open.
void CloseText(TextChannel& channel);

// A failure of the text channels: whether there was one, and the system's
// error code behind it (an errno value; 0 when the failure broke a rule of
// text files, as a word that is no number does, and the system gave none).
struct TextFailure {
  bool Failed = false;
  int SystemError = 0;
  explicit operator bool() const { return Failed; }
};
// Takes the pending error, leaving none.
TextFailure TakeTextFailure();
// Whether an error is pending, so that the transfers do nothing.
bool TextFailurePending();

// The characters up to the next CR, LF or Ctrl-Z (none of them consumed),
// at most `max` of them.
std::string ReadToLineEnd(TextChannel& channel, std::size_t max = kMaxText);
// The same into `line`, whose storage is used again.
void ReadToLineEnd(TextChannel& channel, std::string* line, std::size_t max = kMaxText);
// For a reader that takes whole lines at a time: the characters the buffer
// holds from the read position on, up to a character the code page lacks
// (none once one has been taken); nothing while an error is pending or
// when the channel is not reading. They are what the reads above would
// give, and stay in place until the next read.
std::string_view BufferedText(TextChannel& channel);
// Takes the first `count` characters that BufferedText gave.
void TakeBuffered(TextChannel& channel, std::size_t count);
// The next character, whatever it is; Ctrl-Z at the end of the file.
char ReadChar(TextChannel& channel);
// The longest word ReadNumber takes; the characters behind it are left.
inline constexpr std::size_t kMaxNumberWord = 32;
// Skips blanks and line ends, then converts the next word; 0 and 106 when
// it is no number, 0 at the end of the text.
std::int32_t ReadNumber(TextChannel& channel);
// Consumes up to and including the next line end; stops at a Ctrl-Z.
void SkipLine(TextChannel& channel);
// True at the end of the file or before a Ctrl-Z; consumes nothing.
bool AtEndOfText(TextChannel& channel);

// Writes `text`, right-aligned in `width` columns: blanks go first when the
// text is shorter; a longer text is written whole.
void WriteText(TextChannel& channel, std::string_view text, std::uint16_t width = 0);
// Writes a name as the file system holds it, or a word as it was typed:
// its bytes as they are, never converted.
void WriteName(TextChannel& channel, std::string_view bytes);
// Writes the character `c`, right-aligned in `width` columns.
void WriteChar(TextChannel& channel, char c, std::uint16_t width = 0);
// Writes `value` in decimal, right-aligned in `width` columns.
void WriteNumber(TextChannel& channel, std::int32_t value, std::uint16_t width = 0);
// Ends a piece of output: a device channel writes out its buffer now.
void EndWrite(TextChannel& channel);
// Writes the channel's line end (CR LF, or LF on one that speaks as the
// console of the Linux face), without writing out.
void PutLineEnd(TextChannel& channel);
// Writes the line end, then does what EndWrite does.
void WriteLineEnd(TextChannel& channel);

// The channel on the standard output that every message is written to.
// What it holds is written out at every end of the process.
TextChannel& ConsoleOut();
// Writes out what ConsoleOut holds, whatever is pending; a failure is not
// reported.
void WriteOutConsole();
// The system's code of the first write that ConsoleOut could not make
// (its bytes were lost), or 0.
int ConsoleOutputError();
// The standard input channel, bound to the keyboard: each refill reads one
// edited keyboard line (keyboard.h).
TextChannel& KeyboardLine();

}  // namespace kelvor::textutil
