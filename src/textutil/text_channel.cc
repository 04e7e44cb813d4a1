#include "textutil/text_channel.h"

#include <algorithm>
#include <cerrno>

#include "platform/process.h"
#include "platform/terminal.h"
#include "textutil/console_charset.h"
#include "textutil/io_error.h"
#include "textutil/keyboard.h"
#include "textutil/messages.h"
#include "textutil/number_text.h"

namespace kelvor::textutil {
namespace {

constexpr int kEndOfFile = -1;
constexpr std::size_t kMaxNumberToken = 32;
constexpr char kCr = 13;
constexpr char kLf = 10;

bool IsBlankCode(int c) {
  return c >= 0 && c <= 32;
}

// The code a refused write leaves: a file that took only part of the bytes,
// or a full disk, is 101; any other refusal keeps the system's code.
std::uint16_t WriteErrorCode(int error, std::size_t put) {
  return put > 0 || error == ENOSPC ? kErrorDiskFull : static_cast<std::uint16_t>(error);
}

}  // namespace

// The buffer work of one channel: refills, single characters, block writes.
class ChannelBuffer {
 public:
  explicit ChannelBuffer(TextChannel& channel) : c_(channel) {}

  bool Reading() const { return c_.mode_ == TextChannel::Mode::Reading; }
  bool Writing() const { return c_.mode_ == TextChannel::Mode::Writing; }
  bool WritesOutAtEndWrite() const { return c_.device_; }

  // The next character (0..255) without taking it, or kEndOfFile.
  int Peek() {
    if (c_.position_ == c_.end_ && !Refill()) return kEndOfFile;
    return static_cast<unsigned char>(c_.buffer_[c_.position_]);
  }
  void Advance() { ++c_.position_; }

  void Put(std::string_view bytes) {
    while (!bytes.empty() && !IoErrorPending()) {
      std::size_t room = TextChannel::kBufferSize - c_.end_;
      std::size_t n = std::min(room, bytes.size());
      std::copy_n(bytes.data(), n, c_.buffer_.data() + c_.end_);
      c_.end_ += n;
      bytes.remove_prefix(n);
      if (c_.end_ == TextChannel::kBufferSize) WriteOut(true);
    }
  }
  // Text of the program's own, in the charset the channel speaks.
  void PutText(std::string_view text) {
    if (!c_.utf8_) return Put(text);
    Put(ConsoleBytes(text));
  }
  void PutBlanks(std::size_t count) {
    static constexpr std::string_view kBlanks(
        "                                                                ");
    for (std::size_t n; count > 0 && !IoErrorPending(); count -= n) {
      n = std::min(count, kBlanks.size());
      Put(kBlanks.substr(0, n));
    }
  }

  // Writes the buffered bytes; `report` makes a failure the pending error
  // (a device loses them silently).
  void WriteOut(bool report) {
    if (!Writing() || c_.end_ == 0) return;
    std::size_t put = 0;
    int error = platform::Files().Write(c_.handle_, c_.buffer_.data(), c_.end_, &put);
    c_.end_ = 0;
    if (error != 0 && c_.lossy_ && c_.lost_ == 0) c_.lost_ = error;
    if (error != 0 && report && !c_.lossy_) SetIoError(WriteErrorCode(error, put));
  }

  // Gives up the file; `report` makes a failure the pending error.
  void Release(bool report) {
    WriteOut(report);
    if (c_.owned_) {
      int error = platform::Files().Close(c_.handle_);
      if (report) ReportSystemError(error);
    }
    c_.mode_ = TextChannel::Mode::Closed;
    c_.handle_ = platform::kNoHandle;
    c_.keyboard_ = c_.device_ = c_.lossy_ = c_.owned_ = c_.utf8_ = false;
    c_.lost_ = 0;
    c_.position_ = c_.end_ = 0;
  }

  // `owned`: the file is the channel's to release, not a standard handle.
  void Start(TextChannel::Mode mode, platform::Handle handle, bool owned) {
    c_.mode_ = mode;
    c_.handle_ = handle;
    c_.owned_ = owned;
  }
  void SetWriteKind(bool device, bool lossy, bool utf8) {
    c_.device_ = device;
    c_.lossy_ = lossy;
    c_.utf8_ = utf8;
  }

 private:
  bool Refill() {
    c_.position_ = c_.end_ = 0;
    if (c_.keyboard_) {
      c_.end_ = ReadKeyboardLine(c_.buffer_.data(), TextChannel::kBufferSize);
      return c_.end_ > 0;
    }
    std::size_t got = 0;
    int error =
        platform::Files().Read(c_.handle_, c_.buffer_.data(), TextChannel::kBufferSize, &got);
    ReportSystemError(error);
    c_.end_ = error == 0 ? got : 0;
    return c_.end_ > 0;
  }

  TextChannel& c_;
};

namespace {

// Whether a read transfer may go on: nothing pending, the channel reading.
bool MayRead(ChannelBuffer& buffer) {
  if (IoErrorPending()) return false;
  if (buffer.Reading()) return true;
  SetIoError(kErrorNotForReading);
  return false;
}

bool MayWrite(ChannelBuffer& buffer) {
  if (IoErrorPending()) return false;
  if (buffer.Writing()) return true;
  SetIoError(kErrorNotForWriting);
  return false;
}

void CloseIfOpen(TextChannel& channel) {
  if (channel.IsOpen()) CloseText(channel);
}

}  // namespace

TextChannel::~TextChannel() {
  ChannelBuffer(*this).Release(false);
}

void OpenTextRead(TextChannel& channel, std::string_view name) {
  CloseIfOpen(channel);
  platform::Handle handle = platform::kStandardInput;
  if (!name.empty()) {
    int error = platform::Files().Open(std::string(name), platform::Access::ReadOnly, &handle);
    if (error != 0) return ReportSystemError(error);
  }
  ChannelBuffer(channel).Start(TextChannel::Mode::Reading, handle, !name.empty());
}

void OpenTextWrite(TextChannel& channel, std::string_view name) {
  CloseIfOpen(channel);
  platform::Handle handle = platform::kStandardOutput;
  if (!name.empty()) {
    int error = platform::Files().Create(std::string(name), &handle);
    if (error != 0) return ReportSystemError(error);
  }
  ChannelBuffer buffer(channel);
  buffer.Start(TextChannel::Mode::Writing, handle, !name.empty());
  bool device = platform::Files().IsCharDevice(handle);
  // The console shows every piece of output at once only on a terminal,
  // where someone watches it; on another device (/dev/null) it goes out in
  // full buffers.
  bool shown = device && (!name.empty() || platform::StandardOutputIsTerminal());
  // What the console cannot take is lost; the program goes on.
  buffer.SetWriteKind(shown, device || name.empty(), name.empty() && ConsoleSpeaksUtf8());
}

void OpenTextWriteOn(TextChannel& channel, platform::Handle handle) {
  CloseIfOpen(channel);
  ChannelBuffer(channel).Start(TextChannel::Mode::Writing, handle, true);
}

void CloseText(TextChannel& channel) {
  if (!channel.IsOpen()) return SetIoError(kErrorNotOpen);
  ChannelBuffer(channel).Release(true);
}

std::string ReadToLineEnd(TextChannel& channel, std::size_t max) {
  ChannelBuffer buffer(channel);
  std::string line;
  if (!MayRead(buffer)) return line;
  for (int c; line.size() < max && (c = buffer.Peek()) != kEndOfFile && c != kCr && c != kCtrlZ;) {
    line += static_cast<char>(c);
    buffer.Advance();
  }
  return line;
}

char ReadChar(TextChannel& channel) {
  ChannelBuffer buffer(channel);
  if (!MayRead(buffer)) return kCtrlZ;
  int c = buffer.Peek();
  if (c == kEndOfFile) return kCtrlZ;
  buffer.Advance();
  return static_cast<char>(c);
}

std::int32_t ReadNumber(TextChannel& channel) {
  ChannelBuffer buffer(channel);
  if (!MayRead(buffer)) return 0;
  int c;
  while (IsBlankCode(c = buffer.Peek()) && c != kCtrlZ) buffer.Advance();
  std::string token;
  while (token.size() < kMaxNumberToken && (c = buffer.Peek()) > 32) {
    token += static_cast<char>(c);
    buffer.Advance();
  }
  if (token.empty()) return 0;
  NumberTextResult number = ParseNumberText(token);
  if (!number.ok) SetIoError(kErrorBadNumber);
  return number.ok ? number.value : 0;
}

void SkipLine(TextChannel& channel) {
  ChannelBuffer buffer(channel);
  if (!MayRead(buffer)) return;
  for (int c; (c = buffer.Peek()) != kEndOfFile && c != kCtrlZ;) {
    buffer.Advance();
    if (c != kCr) continue;
    if (buffer.Peek() == kLf) buffer.Advance();
    return;
  }
}

bool AtEndOfText(TextChannel& channel) {
  ChannelBuffer buffer(channel);
  if (!MayRead(buffer)) return true;
  int c = buffer.Peek();
  return c == kEndOfFile || c == kCtrlZ;
}

void WriteText(TextChannel& channel, std::string_view text, std::uint16_t width) {
  ChannelBuffer buffer(channel);
  if (!MayWrite(buffer)) return;
  if (width > text.size()) buffer.PutBlanks(width - text.size());
  buffer.PutText(text);
}

void WriteChar(TextChannel& channel, char c, std::uint16_t width) {
  WriteText(channel, std::string_view(&c, 1), width);
}

void WriteNumber(TextChannel& channel, std::int32_t value, std::uint16_t width) {
  WriteText(channel, NumberText(value), width);
}

void EndWrite(TextChannel& channel) {
  ChannelBuffer buffer(channel);
  if (MayWrite(buffer) && buffer.WritesOutAtEndWrite()) buffer.WriteOut(true);
}

void WriteLineEnd(TextChannel& channel) {
  WriteText(channel, messages::kLineEnd);
  EndWrite(channel);
}

TextChannel& ConsoleOut() {
  static TextChannel console;
  static const bool hooked = (platform::AddExitHook(WriteOutConsole), true);
  (void)hooked;
  return console;
}

void WriteOutConsole() {
  ChannelBuffer(ConsoleOut()).WriteOut(false);
}

int ConsoleOutputError() {
  return ConsoleOut().lost_;
}

TextChannel& KeyboardLine() {
  static TextChannel line;
  static const bool opened = [] {
    ChannelBuffer(line).Start(TextChannel::Mode::Reading, platform::kStandardInput, false);
    line.keyboard_ = true;
    return true;
  }();
  (void)opened;
  return line;
}

}  // namespace kelvor::textutil
