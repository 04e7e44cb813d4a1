// Any bytes as a source text: reading its variants must neither crash nor
// stop the program, and every variant read from a text without control
// characters, exported as text and read back, comes back the same. (A
// control character is a blank to the trimming of a tail, so one that the
// cut to four characters leaves at a tail's end is trimmed away on export
// and comes back as a space.)

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "model/variant.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "textformats/export_text.h"
#include "textformats/variant_source.h"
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
};

bool SameVariant(const model::Variant& a, const model::Variant& b) {
  if (a.Number() != b.Number() || a.Graded() != b.Graded() || a.Note() != b.Note() ||
      a.Count() != b.Count()) {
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

// The variants of a text file, read the way the add command reads them,
// each handed to `take` until it says stop.
template <typename Take>
void ReadAll(const std::string& name, Take take) {
  textformats::SourceText text;
  textutil::OpenSourceTextRead(text.Channel(), name);
  if (textutil::TakeIoError() != 0) return;
  NoProgress progress;
  while (auto variant = textformats::ReadVariant(text, progress).Variant) {
    if (!take(*variant)) break;
  }
  textutil::CloseText(text.Channel());
  textutil::TakeIoError();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setting setting;
  const std::string text(reinterpret_cast<const char*>(data), size);
  testsupport::WriteFile(setting.source, text);
  const bool round_trip = !HasControlCharacters(text);
  ReadAll(setting.source, [round_trip](const model::Variant& variant) {
    if (round_trip) RoundTrip(variant, setting.exported);
    return true;
  });
  return 0;
}
