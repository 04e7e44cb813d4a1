#include "textutil/text_channel.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/bench_switch.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "textutil/charset.h"
#include "textutil/console_charset.h"
#include "textutil/console_writer.h"
#include "textutil/io_error.h"
#include "textutil/keyboard.h"
#include "textutil/line_stop.h"
#include "textutil/messages.h"
#include "textutil/number_text.h"

namespace kelvor::textutil {
namespace {

constexpr int kEndOfFile = -1;
constexpr char kCr = 13;
constexpr char kLf = 10;
// The deciding look at a whole source text reads it in blocks of this size.
constexpr std::size_t kScanBlock = 65536;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsLineEnd(int c) {
  return c == kCr || c == kLf;
}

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
  void Advance() {
    if (c_.position_ == c_.unmapped_at_) c_.unmapped_taken_ = true;
    ++c_.position_;
  }

  // The buffered characters from the place on, without a refill: at most
  // `max` of them, up to the first CR, LF or Ctrl-Z.
  std::string_view BufferedRun(std::size_t max) const {
    const char* from = c_.buffer_.data() + c_.position_;
    const char* last = from + std::min(max, c_.end_ - c_.position_);
    return std::string_view(from, static_cast<std::size_t>(FindLineStop(from, last) - from));
  }
  // Takes `count` buffered characters, as many Advance calls would.
  void Take(std::size_t count) {
    std::size_t at = c_.unmapped_at_;
    if (at >= c_.position_ && at - c_.position_ < count) c_.unmapped_taken_ = true;
    c_.position_ += count;
  }
  bool AtBufferEnd() const { return c_.position_ == c_.end_; }
  // The buffered characters from the place on, up to the first one the
  // code page lacks; none once such a character has been taken.
  std::string_view Buffered() const {
    if (c_.unmapped_taken_) return {};
    std::size_t end = c_.end_;
    if (c_.unmapped_at_ >= c_.position_ && c_.unmapped_at_ < end) end = c_.unmapped_at_;
    return std::string_view(c_.buffer_.data() + c_.position_, end - c_.position_);
  }

  void Put(std::string_view bytes) {
    // What fits goes in at once: the callers have found no error pending.
    if (bytes.size() < Capacity() - c_.end_) {
      std::copy_n(bytes.data(), bytes.size(), c_.buffer_.data() + c_.end_);
      c_.end_ += bytes.size();
      return;
    }
    while (!bytes.empty() && !IoErrorPending()) {
      std::size_t room = Capacity() - c_.end_;
      std::size_t n = std::min(room, bytes.size());
      std::copy_n(bytes.data(), n, c_.buffer_.data() + c_.end_);
      c_.end_ += n;
      bytes.remove_prefix(n);
      if (c_.end_ == Capacity()) WriteOut(true);
    }
  }
  // Text of the program's own, in the charset the channel speaks.
  void PutText(std::string_view text) {
    if (!c_.console_form_ || !LinuxFace()) return Put(text);
    Put(ConsoleBytes(text));
  }
  std::string_view LineEnd() const {
    return c_.console_form_ ? ConsoleLineEnd() : messages::kLineEnd;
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
    if (c_.writer_wanted_) {
      c_.writer_wanted_ = false;
      c_.writer_ = ConsoleWriter::Start(c_.handle_);
    }
    if (c_.writer_) {
      c_.buffer_ = c_.writer_->Write(std::move(c_.buffer_), c_.end_);
      c_.end_ = 0;
      return;
    }
    std::size_t put = 0;
    int error = platform::Files().Write(c_.handle_, c_.buffer_.data(), c_.end_, &put);
    c_.end_ = 0;
    if (error != 0 && c_.lossy_ && c_.lost_ == 0) c_.lost_ = error;
    if (error != 0 && report && !c_.lossy_) SetIoError(WriteErrorCode(error, put));
  }

  // Writes out, and waits until a helper that writes has written it all;
  // what it lost is lost, as on a device.
  void WriteOutAll() {
    WriteOut(false);
    WaitForWriter();
  }
  void WaitForWriter() {
    if (!c_.writer_) return;
    const int error = c_.writer_->Drain();
    if (error != 0 && c_.lost_ == 0) c_.lost_ = error;
  }

  // Gives up the file; `report` makes a failure the pending error.
  void Release(bool report) {
    if (c_.writer_) WriteOutAll();
    WriteOut(report);
    c_.writer_.reset();
    c_.writer_wanted_ = false;
    if (c_.owned_) {
      int error = platform::Files().Close(c_.handle_);
      if (report) ReportSystemError(error);
    }
    c_.mode_ = TextChannel::Mode::Closed;
    c_.handle_ = platform::kNoHandle;
    c_.keyboard_ = c_.device_ = c_.lossy_ = c_.owned_ = c_.console_form_ = c_.utf8_in_ = false;
    c_.source_ = false;
    c_.text_from_ = 0;
    c_.unmapped_taken_ = false;
    c_.utf8_pending_.Clear();
    c_.lost_ = 0;
    c_.position_ = c_.end_ = 0;
    c_.unmapped_at_ = TextChannel::kNoPlace;
    c_.next_read_ = TextChannel::kBufferSize;
    if (Capacity() != TextChannel::kBufferSize) {
      c_.buffer_ = std::vector<char>(TextChannel::kBufferSize);
    }
  }

  // A source text file is read through a large buffer, and the standard
  // output that no one watches is written through one.
  void UseBuffer(std::size_t size) { c_.buffer_ = std::vector<char>(size); }

  // `owned`: the file is the channel's to release, not a standard handle.
  void Start(TextChannel::Mode mode, platform::Handle handle, bool owned) {
    c_.mode_ = mode;
    c_.handle_ = handle;
    c_.owned_ = owned;
  }
  void SetWriteKind(bool device, bool lossy) {
    c_.device_ = device;
    c_.lossy_ = lossy;
  }
  void SpeakAsConsole() { c_.console_form_ = true; }
  void WriteOnAHelper() { c_.writer_wanted_ = true; }

  // Reads the file once, up to the first bytes that are no UTF-8, or to
  // its end: a UTF-8 text is converted from here on, after its byte order
  // mark. Gives 0 or the system's code.
  int ChooseCharset() {
    Utf8Scan scan;
    std::string block(kScanBlock, '\0'), start;
    for (std::size_t got = 1; got > 0 && !scan.RuledOut();) {
      if (int error = platform::Files().Read(c_.handle_, block.data(), block.size(), &got)) {
        return error;
      }
      scan.Feed(std::string_view(block.data(), got));
      if (start.size() < kByteOrderMark.size()) start.append(block.data(), got);
    }
    c_.utf8_in_ = scan.LooksLikeUtf8Text();
    bool mark = c_.utf8_in_ && start.starts_with(kByteOrderMark);
    std::int64_t at = 0;
    std::int64_t from = mark ? static_cast<std::int64_t>(kByteOrderMark.size()) : 0;
    c_.text_from_ = from;
    c_.source_ = true;
    return platform::Files().Seek(c_.handle_, from, platform::SeekFrom::Start, &at);
  }

  // Nothing read yet: a text as it is is passed by a seek, a converted one
  // by reading it.
  void Pass(std::uint64_t count) {
    if (!c_.utf8_in_) {
      std::int64_t at = 0;
      const auto to = c_.text_from_ + static_cast<std::int64_t>(count);
      return ReportSystemError(
          platform::Files().Seek(c_.handle_, to, platform::SeekFrom::Start, &at));
    }
    while (count > 0 && Peek() != kEndOfFile) {
      const std::size_t step = std::min<std::uint64_t>(count, c_.end_ - c_.position_);
      Take(step);
      count -= step;
    }
  }

 private:
  std::size_t Capacity() const { return c_.buffer_.size(); }

  // The size of the next read request; each doubles the next, up to the
  // buffer's size.
  std::size_t NextRequest() {
    std::size_t size = std::min(c_.next_read_, Capacity());
    c_.next_read_ = std::min(size * 2, Capacity());
    return size;
  }

  bool Refill() {
    c_.position_ = c_.end_ = 0;
    c_.unmapped_at_ = TextChannel::kNoPlace;
    if (c_.utf8_in_) return RefillConverted();
    if (c_.keyboard_) {
      c_.end_ = ReadKeyboardLine(c_.buffer_.data(), TextChannel::kBufferSize);
      return c_.end_ > 0;
    }
    std::size_t got = 0;
    int error = platform::Files().Read(c_.handle_, c_.buffer_.data(), NextRequest(), &got);
    ReportSystemError(error);
    c_.end_ = error == 0 ? got : 0;
    return c_.end_ > 0;
  }

  // One system read; false at the end of the file (or on a refusal).
  bool ReadPending() {
    std::size_t size = NextRequest();
    std::size_t got = 0;
    int error = platform::Files().Read(c_.handle_, c_.utf8_pending_.Room(size), size, &got);
    ReportSystemError(error);
    c_.utf8_pending_.Added(error == 0 ? got : 0);
    return error == 0 && got > 0;
  }

  // Converts what the pending bytes hold into the free part of the buffer.
  void ConvertPending(bool more) {
    const Utf8Block block = ConvertUtf8Block(c_.utf8_pending_.Bytes(), more,
                                             c_.buffer_.data() + c_.end_, Capacity() - c_.end_);
    if (block.Unmapped != std::string_view::npos) {
      c_.unmapped_at_ = std::min(c_.unmapped_at_, c_.end_ + block.Unmapped);
    }
    c_.end_ += block.Put;
    c_.utf8_pending_.Taken(block.Taken);
  }

  // Up to a buffer of converted characters; each takes one byte.
  bool RefillConverted() {
    for (bool more = true; c_.end_ == 0 && (more || c_.utf8_pending_.Size() > 0);) {
      if (c_.utf8_pending_.Size() < Capacity()) more = ReadPending();
      ConvertPending(more);
    }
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

TextChannel::TextChannel() = default;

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

void OpenSourceTextRead(TextChannel& channel, std::string_view name) {
  OpenTextRead(channel, name);
  if (!channel.owned_) return;
  ChannelBuffer(channel).UseBuffer(TextChannel::kSourceBufferSize);
  if (int error = ChannelBuffer(channel).ChooseCharset()) {
    CloseText(channel);
    ReportSystemError(error);
  }
}

std::optional<SourceFile> SourceFileOf(const TextChannel& channel) {
  if (!channel.source_ || channel.mode_ != TextChannel::Mode::Reading) return std::nullopt;
  return SourceFile{channel.handle_, channel.text_from_, channel.utf8_in_};
}

void PassCharacters(TextChannel& channel, std::uint64_t count) {
  ChannelBuffer buffer(channel);
  if (MayRead(buffer)) buffer.Pass(count);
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
  buffer.SetWriteKind(shown, device || name.empty());
  if (!name.empty()) return;
  buffer.UseBuffer(TextChannel::kBlockOutputSize);
  buffer.SpeakAsConsole();
  if (shown && !platform::BenchSwitchedOff("console-writer")) buffer.WriteOnAHelper();
}

// A text made whole in a file of the caller's (an export) goes out in one
// write, not one for each 128 bytes.
void OpenTextWriteOn(TextChannel& channel, platform::Handle handle) {
  CloseIfOpen(channel);
  ChannelBuffer buffer(channel);
  buffer.Start(TextChannel::Mode::Writing, handle, true);
  buffer.UseBuffer(TextChannel::kBlockOutputSize);
}

void UseEditorForm(TextChannel& channel) {
  if (ConsoleSpeaksUtf8()) ChannelBuffer(channel).SpeakAsConsole();
}

void CloseText(TextChannel& channel) {
  if (!channel.IsOpen()) return SetIoError(kErrorNotOpen);
  ChannelBuffer(channel).Release(true);
}

std::string ReadToLineEnd(TextChannel& channel, std::size_t max) {
  std::string line;
  ReadToLineEnd(channel, &line, max);
  return line;
}

void ReadToLineEnd(TextChannel& channel, std::string* line, std::size_t max) {
  ChannelBuffer buffer(channel);
  line->clear();
  if (!MayRead(buffer)) return;
  while (line->size() < max && buffer.Peek() != kEndOfFile) {
    std::string_view run = buffer.BufferedRun(max - line->size());
    line->append(run);
    buffer.Take(run.size());
    if (!buffer.AtBufferEnd()) break;  // at a line end, a Ctrl-Z or the limit
  }
}

std::string_view BufferedText(TextChannel& channel) {
  ChannelBuffer buffer(channel);
  if (IoErrorPending() || !buffer.Reading()) return {};
  return buffer.Buffered();
}

void TakeBuffered(TextChannel& channel, std::size_t count) {
  ChannelBuffer(channel).Take(count);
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
  std::array<char, kMaxNumberWord> token;
  std::size_t length = 0;
  while (length < kMaxNumberWord && (c = buffer.Peek()) > 32) {
    token[length++] = static_cast<char>(c);
    buffer.Advance();
  }
  if (length == 0) return 0;
  NumberTextResult number = ParseNumberText(std::string_view(token.data(), length));
  if (!number.Ok) SetIoError(kErrorBadNumber);
  return number.Ok ? number.Value : 0;
}

void SkipLine(TextChannel& channel) {
  ChannelBuffer buffer(channel);
  if (!MayRead(buffer)) return;
  for (int c; (c = buffer.Peek()) != kEndOfFile && c != kCtrlZ;) {
    if (std::size_t run = buffer.BufferedRun(TextChannel::kNoPlace).size(); run > 0) {
      buffer.Take(run);
      continue;
    }
    buffer.Advance();
    if (!IsLineEnd(c)) continue;
    if (c == kCr && buffer.Peek() == kLf) buffer.Advance();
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

void WriteName(TextChannel& channel, std::string_view bytes) {
  ChannelBuffer buffer(channel);
  if (MayWrite(buffer)) buffer.Put(bytes);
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

void PutLineEnd(TextChannel& channel) {
  ChannelBuffer buffer(channel);
  if (MayWrite(buffer)) buffer.Put(buffer.LineEnd());
}

void WriteLineEnd(TextChannel& channel) {
  PutLineEnd(channel);
  EndWrite(channel);
}

TextChannel& ConsoleOut() {
  static TextChannel console;
  static const bool hooked = (platform::AddExitHook(WriteOutConsole), true);
  (void)hooked;
  return console;
}

void WriteOutConsole() {
  ChannelBuffer(ConsoleOut()).WriteOutAll();
}

TextFailure TakeTextFailure() {
  std::uint16_t code = TakeIoError();
  return {code != 0, SystemCodeOf(code)};
}

bool TextFailurePending() {
  return IoErrorPending();
}

int ConsoleOutputError() {
  ChannelBuffer(ConsoleOut()).WaitForWriter();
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
