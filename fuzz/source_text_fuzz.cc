// Any bytes as a source text: reading its variants must neither crash nor
// stop the program, and every variant read from a text without control
// characters, exported as text and read back, comes back the same. (A
// control character is a blank to the trimming of a tail, so one that the
// cut to four characters leaves at a tail's end is trimmed away on export
// and comes back as a space.) Examples read straight from the channel's
// buffer must read exactly as line by line: the same variants, the same
// error on the same line, through the large buffer and a 128-byte one. A
// text in UTF-8 whose every character the code page has reads as its
// CP866 twin does, converted block by block as it is read. Whole
// variants taken one after the other from the text in memory, with any
// bytes in the slack behind it, are those the line-by-line reader reads,
// with their lines; where a variant is not taken whole, that reader stops
// in it with an error or reads it otherwise than one line a line (a
// number read on from the next line), or the text ends in it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/variant.h"
#include "model/variant_record.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "textformats/buffered_example.h"
#include "textformats/export_text.h"
#include "textformats/variant_source.h"
#include "textutil/charset.h"
#include "textutil/io_error.h"
#include "textutil/text_channel.h"

namespace {

using namespace kelvor;

struct Setting {
  Setting() {
    textutil::OpenTextWrite(textutil::ConsoleOut(), "/dev/null");
    textutil::TakeIoError();
    // Any end of the process (a fatal stop) is a finding, kept as a crash.
    platform::AddExitHook([] { __builtin_trap(); });
  }
  testsupport::TempDir dir;
  std::string source = dir / "source.txt";
  std::string exported = dir / "exported.txt";
  std::string twin = dir / "twin.txt";
  std::string alone = dir / "alone.txt";
};

bool SameVariant(const model::Variant& a, const model::Variant& b) {
  if (a.Number() != b.Number() || a.Graded() != b.Graded() || a.Note() != b.Note() ||
      a.Count() != b.Count() || a.Capacity() != b.Capacity()) {
    return false;
  }
  for (std::int16_t i = 0; i < a.Count(); ++i) {
    if (a.ItemAt(i)->Text != b.ItemAt(i)->Text || a.ItemAt(i)->Marks != b.ItemAt(i)->Marks) {
      return false;
    }
  }
  return true;
}

// The reading's progress is not looked at.
class NoProgress final : public textformats::ReadProgress {
 public:
  void VariantBegins(std::uint16_t) override {}
  void ExampleBegins(std::uint16_t) override {}
};

// The variants of a text file, read the way the add command reads them
// (each into the record of the one before), each handed to `take` as an
// object until it says stop.
template <typename Take>
void ReadAll(const std::string& name, Take take) {
  textformats::SourceText text;
  textutil::OpenSourceTextRead(text.Channel(), name);
  if (textutil::TakeIoError() != 0) return;
  NoProgress progress;
  model::VariantRecord record;
  while (textformats::ReadVariantRecord(text, progress, record).Read) {
    if (!take(*record.MakeVariant())) break;
  }
  textutil::CloseText(text.Channel());
  textutil::TakeIoError();
}

// All a text gives: its variants, and where and why the reading stopped.
struct Reading {
  std::vector<std::unique_ptr<model::Variant>> variants;
  std::optional<textformats::SourceError> error;
  std::uint16_t lines = 0;
  std::vector<std::uint16_t> ends;  // the line count after each variant
};

Reading ReadWhole(const std::string& name, bool from_buffer, bool small_buffer) {
  Reading reading;
  textformats::SourceText text;
  text.SetReadsFromBuffer(from_buffer);
  if (small_buffer) {
    textutil::OpenTextRead(text.Channel(), name);
  } else {
    textutil::OpenSourceTextRead(text.Channel(), name);
  }
  if (textutil::TakeIoError() != 0) return reading;
  NoProgress progress;
  for (;;) {
    textformats::VariantRead read = textformats::ReadVariant(text, progress);
    reading.error = read.Error;
    if (!read.Parsed) break;
    reading.variants.push_back(std::move(read.Parsed));
    reading.ends.push_back(text.LineCounter());
  }
  reading.lines = text.LineCounter();
  textutil::CloseText(text.Channel());
  textutil::TakeIoError();
  return reading;
}

bool SameError(const std::optional<textformats::SourceError>& a,
               const std::optional<textformats::SourceError>& b) {
  if (!a || !b) return !a && !b;
  return a->Line == b->Line && a->Message == b->Message && a->Cause == b->Cause;
}

bool SameReading(const Reading& a, const Reading& b) {
  if (a.lines != b.lines || !SameError(a.error, b.error)) return false;
  if (a.variants.size() != b.variants.size()) return false;
  for (std::size_t i = 0; i < a.variants.size(); ++i) {
    if (!SameVariant(*a.variants[i], *b.variants[i])) return false;
  }
  return true;
}

// The variant exported and read back.
void RoundTrip(const model::Variant& variant, const std::string& exported) {
  textformats::WriteVariantText(exported, variant);
  if (textutil::TakeIoError() != 0) __builtin_trap();
  int read_back = 0;
  ReadAll(exported, [&](const model::Variant& again) {
    if (++read_back > 1 || !SameVariant(variant, again)) __builtin_trap();
    return true;
  });
  if (read_back != 1) __builtin_trap();
}

// Control characters other than line ends (a CR, with the LF right after
// it) and the Ctrl-Z; a lone LF is an ordinary character.
bool HasControlCharacters(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool line_end = c == '\r' || (c == '\n' && i > 0 && text[i - 1] == '\r');
    if (c < 32 && !line_end && c != textutil::kCtrlZ) return true;
  }
  return false;
}

// The CP866 text that a UTF-8 text is read as, after its byte order mark;
// none when the text is read as it is, or holds a character the code page
// lacks, or when its twin would itself be read as UTF-8.
std::optional<std::string> Cp866Twin(std::string_view text) {
  if (!textutil::LooksLikeUtf8Text(text)) return std::nullopt;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string twin;
  if (textutil::Utf8ToCp866(text, &twin) != std::string_view::npos) return std::nullopt;
  if (textutil::LooksLikeUtf8Text(twin)) return std::nullopt;
  return twin;
}

// The characters of the first `count` lines of `text`, each ended as the
// reader ends lines (CR LF, CR or LF); npos when a Ctrl-Z or the end of
// the text comes first.
std::size_t LinesLength(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t end = text.find_first_of("\r\n\x1A", at);
    if (end == std::string_view::npos || text[end] == textutil::kCtrlZ) return end;
    at = end + 1;
    if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
  }
  return at;
}

// A variant not taken whole from the rest of a text, that the reader read
// as variant `index`: it must be none that its own lines, one line each,
// give whole with more of the text behind it (the text may end in it, a
// CR at its end waiting for the next character).
void HoldDeclinedVariant(std::string_view rest, const Reading& read, std::size_t index,
                         const std::string& file) {
  const std::uint16_t first_line = index == 0 ? 0 : read.ends[index - 1];
  const std::size_t length =
      LinesLength(rest, static_cast<std::uint16_t>(read.ends[index] - first_line));
  if (length == std::string_view::npos || length == rest.size() ||
      rest[length] == textutil::kCtrlZ) {
    return;
  }
  testsupport::WriteFile(file, std::string(rest.substr(0, length)));
  const Reading alone = ReadWhole(file, false, false);
  if (alone.variants.size() == 1 && !alone.error && alone.lines == read.ends[index] - first_line &&
      SameVariant(*alone.variants[0], *read.variants[index])) {
    __builtin_trap();
  }
}

// The text's variants taken whole from memory, `fill` in the slack
// behind it, against those that the line-by-line reader read of it.
void HoldWholeVariants(const std::string& text, const Reading& read, char fill,
                       const std::string& file) {
  const std::string room = text + std::string(textformats::kWholeVariantSlack, fill);
  model::VariantRecord record;
  std::size_t at = 0;
  std::size_t index = 0;
  std::uint16_t lines = 0;
  for (; at < text.size(); ++index) {
    textformats::TakenVariant taken;
    const std::string_view rest(room.data() + at, text.size() - at);
    if (!textformats::TakeWholeVariant(rest, record, &taken)) {
      // None read there: an error in it, or no variant at all.
      if (index < read.variants.size()) HoldDeclinedVariant(rest, read, index, file);
      return;
    }
    if (index >= read.variants.size() || !SameVariant(*record.MakeVariant(), *read.variants[index]))
      __builtin_trap();
    lines = static_cast<std::uint16_t>(lines + taken.Lines);
    if (lines != read.ends[index] || taken.Characters == 0 ||
        taken.Examples != read.variants[index]->Count()) {
      __builtin_trap();
    }
    at += taken.Characters;
  }
  if (index != read.variants.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setting setting;
  const std::string text(reinterpret_cast<const char*>(data), size);
  testsupport::WriteFile(setting.source, text);
  const bool round_trip = !HasControlCharacters(text);
  // Each variant read into the memory of the one before is the one read
  // anew.
  const Reading anew = ReadWhole(setting.source, true, false);
  std::size_t read = 0;
  ReadAll(setting.source, [&](const model::Variant& variant) {
    if (read >= anew.variants.size() || !SameVariant(variant, *anew.variants[read++])) {
      __builtin_trap();
    }
    if (round_trip) RoundTrip(variant, setting.exported);
    return true;
  });
  if (read != anew.variants.size()) __builtin_trap();
  for (bool small_buffer : {false, true}) {
    if (!SameReading(ReadWhole(setting.source, true, small_buffer),
                     ReadWhole(setting.source, false, small_buffer))) {
      __builtin_trap();
    }
  }
  if (!textutil::LooksLikeUtf8Text(text)) {
    const Reading line_by_line = ReadWhole(setting.source, false, false);
    for (char fill : {'x', '\r', '\n', textutil::kCtrlZ})
      HoldWholeVariants(text, line_by_line, fill, setting.alone);
  }
  if (const std::optional<std::string> twin = Cp866Twin(text)) {
    testsupport::WriteFile(setting.twin, *twin);
    for (bool from_buffer : {true, false}) {
      if (!SameReading(ReadWhole(setting.source, from_buffer, false),
                       ReadWhole(setting.twin, from_buffer, false))) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
