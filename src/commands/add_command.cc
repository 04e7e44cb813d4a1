#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/open_library.h"
#include "commands/own_files.h"
#include "dialogue/dialogue.h"
#include "model/variant.h"
#include "model/variant_record.h"
#include "platform/terminal.h"
#include "textformats/variant_read_ahead.h"
#include "textformats/variant_source.h"
#include "textutil/console_charset.h"
#include "textutil/console_line.h"
#include "textutil/diagnostics.h"
#include "textutil/strings.h"
#include "textutil/text_channel.h"

namespace kelvor::commands {
namespace {

// A progress text: its words, the number in decimal and `end`, handed to
// the console as one piece (a progress line comes once per example).
class ProgressText {
 public:
  ProgressText(std::string_view words, std::uint16_t number, std::string_view end) {
    Append(words);
    char digits[8];
    const std::to_chars_result made = std::to_chars(digits, digits + sizeof digits, number);
    Append(std::string_view(digits, static_cast<std::size_t>(made.ptr - digits)));
    Append(end);
  }
  std::string_view Text() const { return std::string_view(text_.data(), length_); }

 private:
  void Append(std::string_view part) {
    part = part.substr(0, text_.size() - length_);
    std::copy(part.begin(), part.end(), text_.begin() + static_cast<std::ptrdiff_t>(length_));
    length_ += part.size();
  }

  std::array<char, 32> text_{};
  std::size_t length_ = 0;
};

// The progress lines on the console: "Вариант N" as a line of its own, and
// "Пример N" ended by a carriage return, so that on a terminal each example
// overwrites the one before. Every variant shows the same example lines,
// so each is made once.
//
// The lines collect in the console's buffer. On a terminal what has
// collected is written out as often as a person can see it change, about
// 25 times a second, and before anything else is shown (Show); elsewhere
// the buffer goes out when full. In the DOS face every line is written,
// the same bytes wherever they go. In the Linux face the example lines
// are for a terminal alone, which is sent only those that are shown: of
// those that follow each other between two write-outs, the last, and none
// that the next variant line covers, so the screen ends as every line
// would leave it; a file or a pipe gets the variant lines only.
class ConsoleProgress final : public textformats::ReadProgress {
 public:
  void VariantBegins(std::uint16_t number) override {
    const ProgressText line(messages::kVariant, number, "");
    // An example line that this line covers whole would never be seen.
    if (pending_ != 0 && ExampleLine(pending_).size() - 1 <= line.Text().size()) pending_ = 0;
    PutPending();
    textutil::WriteText(console_, line.Text());
    textutil::PutLineEnd(console_);
    if (terminal_) WriteOutWhenDue();
  }
  void ExampleBegins(std::uint16_t number) override {
    if (!counted_) return;
    if (only_shown_) {
      pending_ = number;
    } else {
      textutil::WriteText(console_, ExampleLine(number));
    }
    if (terminal_ && number % kExamplesBetweenLooks == 0) WriteOutWhenDue();
  }
  // The lines of examples 1 to `count` go in as one piece.
  void ExamplesBegin(std::uint16_t count) override {
    if (!counted_ || count == 0) return;
    if (only_shown_) {
      pending_ = count;
    } else {
      textutil::WriteText(console_, ExampleLines(count));
    }
    if (terminal_ && count >= kExamplesBetweenLooks) WriteOutWhenDue();
  }
  // Brings the screen up to date: before a question, a message, the end.
  void Show() {
    PutPending();
    textutil::EndWrite(console_);
  }

 private:
  // How often the screen may change, and how many example lines pass
  // between two looks at the clock within one variant.
  static constexpr std::uint64_t kShowEveryMs = 40;
  static constexpr std::uint16_t kExamplesBetweenLooks = 64;

  void PutPending() {
    if (pending_ != 0) textutil::WriteText(console_, ExampleLine(pending_));
    pending_ = 0;
  }
  void WriteOutWhenDue() {
    const std::uint64_t now = platform::MonotonicMilliseconds();
    if (now - shown_at_ < kShowEveryMs) return;
    shown_at_ = now;
    Show();
  }
  // The line of example `number`, and the lines of examples 1 to `count`
  // one after the other: all made once, in one run.
  std::string_view ExampleLine(std::uint16_t number) {
    const std::size_t end = LineEnd(number);  // first: the run may grow
    const std::size_t start = number == 0 ? 0 : LineEnd(number - 1);
    return std::string_view(example_run_).substr(start, end - start);
  }
  std::string_view ExampleLines(std::uint16_t count) {
    const std::size_t end = LineEnd(count);
    const std::size_t start = LineEnd(0);
    return std::string_view(example_run_).substr(start, end - start);
  }
  std::size_t LineEnd(std::size_t number) {
    while (example_run_ends_.size() <= number) {
      const auto next = static_cast<std::uint16_t>(example_run_ends_.size());
      example_run_.append(ProgressText(messages::kExample, next, "\r").Text());
      example_run_ends_.push_back(example_run_.size());
    }
    return example_run_ends_[number];
  }

  textutil::TextChannel& console_ = textutil::ConsoleOut();
  const bool terminal_ = textutil::ConsoleIsTerminal();
  const bool only_shown_ = textutil::LinuxFace() && terminal_;
  const bool counted_ = terminal_ || !textutil::LinuxFace();
  std::uint64_t shown_at_ = 0;
  std::uint16_t pending_ = 0;                  // the example line not yet put, or 0
  std::string example_run_;                    // the lines of examples 0, 1, 2, ...
  std::vector<std::size_t> example_run_ends_;  // where the line of each ends
};

// A variant's record: its bytes, and whether they stay where they are
// until the records held back are written.
struct Record {
  std::string_view Bytes;
  bool InPlace = false;
};

// A failed write ends the program, once the progress is shown.
void StopOnFailure(OpenedLibrary& opened, ConsoleProgress& progress) {
  if (opened.Library().Status() == storage::StreamStatus::StatusOk) return;
  progress.Show();
  FailExit(opened);
}

// False when the user keeps the variant that the library holds under
// `key`, the key of the variant numbered `number`.
bool MayStore(storage::VariantLibrary& library, std::uint16_t number, const std::string& key,
              ConsoleProgress& progress) {
  if (!library.Contains(key)) return true;
  progress.Show();
  return dialogue::AskYesNo(textutil::JoinText(
      {messages::kReplaceStart, textutil::IntToText(number), messages::kReplaceEnd}));
}

// A new key in a library that holds all the variants it can is the fatal
// stop, which the standard error explains first.
void Store(OpenedLibrary& opened, const Record& record, const std::string& key,
           ConsoleProgress& progress) {
  storage::VariantLibrary& library = opened.Library();
  if (library.Count() == storage::MaxItems && !library.Contains(key)) {
    progress.Show();
    SayLibraryFull(opened.Name());
  }
  if (record.InPlace) {
    library.PutRecordInPlace(record.Bytes, key);
  } else {
    library.PutRecord(record.Bytes, key);
  }
  StopOnFailure(opened, progress);
}

// No line of the text has been read yet: an error names line 0.
void OpenSource(textformats::SourceText& source, const Parameter& name) {
  if (!name) dialogue::ErrorExit(messages::kNoSourceName);
  textutil::OpenSourceTextRead(source.Channel(), *name);
  if (textutil::TextFailure failure = textutil::TakeTextFailure()) {
    textutil::SayFileError(*name, failure.SystemError);
    dialogue::LineErrorExit(source.LineCounter(), {messages::kSourceOpenError,
                                                   textutil::Name(*name), messages::kExclamation});
  }
}

// The variant numbered `number`, whose record is `record`, stored unless
// the user keeps the one the library holds.
void Offer(OpenedLibrary& opened, std::uint16_t number, const Record& record,
           ConsoleProgress& progress) {
  const std::string key = model::VariantKey(number);
  if (MayStore(opened.Library(), number, key, progress)) Store(opened, record, key, progress);
}

// The variants that a helper thread read ahead, each told and offered as
// if read here; true when the text ends behind them, otherwise the source
// goes on from where they end.
bool OfferReadAhead(OpenedLibrary& opened, textformats::SourceText& source,
                    ConsoleProgress& progress) {
  std::unique_ptr<textformats::VariantReadAhead> ahead =
      textformats::VariantReadAhead::Start(source);
  if (!ahead) return false;
  textformats::VariantReadAhead::Variant variant;
  while (ahead->Next(&variant)) {
    progress.VariantBegins(variant.Number);
    progress.ExamplesBegin(variant.Examples);
    // The records of a run are written from where the helper put them,
    // before their memory goes back to it.
    Offer(opened, variant.Number, {variant.Bytes, true}, progress);
    if (!ahead->RunEnds()) continue;
    opened.Library().WriteHeld();
    StopOnFailure(opened, progress);
  }
  const textformats::VariantReadAhead::Reach reach = ahead->Reached();
  ahead.reset();
  if (reach.End) return true;
  textformats::PassReadAhead(source, reach);
  return false;
}

// Every variant of the text, each stored unless the user keeps the one
// the library holds; a malformed line ends the program.
void StoreAll(OpenedLibrary& opened, textformats::SourceText& source, const std::string& name) {
  ConsoleProgress progress;
  if (OfferReadAhead(opened, source, progress)) return progress.Show();
  model::VariantRecord& record = source.RecordRoom();
  for (;;) {
    const textformats::RecordRead read = textformats::ReadVariantRecord(source, progress, record);
    if (read.Error || !read.Read) progress.Show();
    if (read.Error && read.Error->Cause != 0) textutil::SayFileError(name, read.Error->Cause);
    if (read.Error) dialogue::LineErrorExit(read.Error->Line, read.Error->Message);
    if (!read.Read) return;
    Offer(opened, record.Number(), {record.Bytes()}, progress);
  }
}

}  // namespace

void AddCommand(const std::string& library_name, const Parameter& source_name) {
  textutil::WriteConsoleLine({messages::kAddHeading, textutil::Name(library_name)});
  OpenedLibrary opened = OpenLibrary(library_name, true);
  textformats::SourceText source;
  OpenSource(source, source_name);
  StoreAll(opened, source, *source_name);
  CloseLibrary(opened);
  KeepOwnFile(library_name);  // a library the run created has its place now
  textutil::CloseText(source.Channel());
}

}  // namespace kelvor::commands
