#include "textutil/console_charset.h"

#include "platform/terminal.h"
#include "textutil/arguments.h"
#include "textutil/charset.h"

namespace kelvor::textutil {
namespace {

bool IsHigh(char c) {
  return static_cast<unsigned char>(c) >= 0x80;
}

// The end of the run of bytes of the same kind (high or ASCII) from `at`.
std::size_t RunEnd(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && IsHigh(text[end]) == IsHigh(text[at])) ++end;
  return end;
}

constexpr char kDelete = 127;

bool IsControl(char c) {
  return static_cast<unsigned char>(c) < 32 || c == kDelete;
}

// The letter that follows '^' in the caret notation of a control character.
char CaretLetter(char control) {
  return control == kDelete ? '?' : static_cast<char>(control + 64);
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

struct ConsoleCharset {
  bool Terminal = false;
  bool ConsoleUtf8 = false;
  bool KeyboardUtf8 = false;
  Utf8Console Console;
};

ConsoleCharset& Charset() {
  static ConsoleCharset charset;
  return charset;
}

}  // namespace

void Utf8Console::KeepAsTyped(std::string_view word) {
  for (std::size_t at = 0, end; at < word.size(); at = end) {
    end = RunEnd(word, at);
    if (IsHigh(word[at])) kept_.emplace(word.substr(at, end - at));
  }
}

// A run of the text that ends it may be the start of a word whose line
// was cut to 255 characters.
bool Utf8Console::Kept(std::string_view run, bool ends_text) const {
  auto next = kept_.lower_bound(run);
  if (next == kept_.end()) return false;
  return *next == run || (ends_text && next->starts_with(run));
}

std::string Utf8Console::Show(std::string_view cp866) const {
  std::string out;
  for (std::size_t at = 0, end; at < cp866.size(); at = end) {
    end = RunEnd(cp866, at);
    std::string_view run = cp866.substr(at, end - at);
    if (!IsHigh(run[0]) || Kept(run, end == cp866.size())) {
      out += run;
    } else {
      out += Cp866ToUtf8(run);
    }
  }
  return out;
}

namespace {

// Whether the codeset of a locale name, language_TERRITORY.codeset@modifier,
// is UTF-8: in any case, with or without its hyphen.
bool LocaleNameSaysUtf8(std::string_view name) {
  name = name.substr(0, name.find('@'));
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string codeset;
  for (char c : name.substr(dot + 1)) codeset += AsciiLower(c);
  return codeset == "utf-8" || codeset == "utf8";
}

// A locale that the C library cannot load speaks the codeset its name
// gives.
bool LocaleSpeaksUtf8() {
  const platform::LocaleCharset charset = platform::UserLocaleCharset();
  if (charset != platform::LocaleCharset::NotInstalled) {
    return charset == platform::LocaleCharset::Utf8;
  }
  return LocaleNameSaysUtf8(platform::UserLocaleName());
}

}  // namespace

// The locale, whose files take a while to load, is asked only when there
// is a terminal that could speak UTF-8.
void StartConsoleCharset() {
  ConsoleCharset& charset = Charset();
  charset.Terminal = platform::StandardOutputIsTerminal();
  const bool keyboard = platform::OpenTerminal();
  const bool utf8 = (charset.Terminal || keyboard) && LocaleSpeaksUtf8();
  charset.ConsoleUtf8 = utf8 && charset.Terminal;
  charset.KeyboardUtf8 = utf8 && keyboard;
  for (int n = 1; n <= ArgumentCount(); ++n) charset.Console.KeepAsTyped(WholeArgument(n));
}

bool ConsoleIsTerminal() {
  return Charset().Terminal;
}

bool ConsoleSpeaksUtf8() {
  return Charset().ConsoleUtf8;
}

bool KeyboardSpeaksUtf8() {
  return Charset().KeyboardUtf8;
}

std::string ConsoleBytes(std::string_view cp866) {
  return Charset().Console.Show(cp866);
}

std::string ScreenBytes(std::string_view cp866) {
  return KeyboardSpeaksUtf8() ? Cp866ToUtf8(cp866) : std::string(cp866);
}

void AppendShown(std::string& out, std::string_view text) {
  if (!ConsoleIsTerminal()) {
    out += text;
    return;
  }
  for (char c : text) {
    if (!IsControl(c)) {
      out += c;
      continue;
    }
    out += '^';
    out += CaretLetter(c);
  }
}

}  // namespace kelvor::textutil
