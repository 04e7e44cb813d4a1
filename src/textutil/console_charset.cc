#include "textutil/console_charset.h"

#include <memory>

#include "platform/charset_table.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "textutil/charset.h"

namespace kelvor::textutil {
namespace {

constexpr char kDelete = 127;
constexpr std::string_view kDosLineEnd = "\r\n";
constexpr std::string_view kLinuxLineEnd = "\n";
constexpr int kNoCharacter = -1;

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

enum class Speech { Cp866, Utf8, Table };

struct ConsoleCharset {
  bool Terminal = false;
  bool Keyboard = false;  // the keys come from a terminal
  Speech Console = Speech::Cp866;
  std::unique_ptr<TableCharset> Table;
};

ConsoleCharset& Charset() {
  static ConsoleCharset charset;
  return charset;
}

// Whether a table keeps every ASCII character as it is, as every charset
// of a console does (UTF-16, say, does not).
bool KeepsAscii(const std::vector<std::string>& table) {
  if (table.empty()) return false;
  for (int c = 0; c < 0x80; ++c) {
    if (table[static_cast<std::size_t>(c)] != std::string(1, static_cast<char>(c))) return false;
  }
  return true;
}

}  // namespace

TableCharset::TableCharset(const std::string& codeset)
    : shown_(platform::SingleByteCharsetTable("CP866", codeset)) {
  if (!KeepsAscii(shown_)) {
    shown_.clear();
    for (int c = 0; c < 256; ++c)
      shown_.emplace_back(1, c < 0x80 ? static_cast<char>(c) : kUnmappedByte);
  }
  typed_.fill(kNoCharacter);
  for (int c = 255; c >= 0; --c) {
    const std::string& bytes = shown_[static_cast<std::size_t>(c)];
    if (bytes.size() == 1) typed_[static_cast<unsigned char>(bytes[0])] = c;
  }
}

void TableCharset::Append(std::string& out, std::string_view cp866) const {
  for (char c : cp866) {
    const std::string& bytes = shown_[static_cast<unsigned char>(c)];
    if (bytes.empty()) {
      out += kUnmappedByte;
    } else {
      out += bytes;
    }
  }
}

int TableCharset::TypedCharacter(unsigned char byte) const {
  return typed_[byte];
}

namespace {

bool NamesTheCLocale(std::string_view name) {
  return name.empty() || name == "C" || name == "POSIX";
}

// The codeset of a locale name, language_TERRITORY.codeset@modifier.
std::string CodesetOfName(std::string_view name) {
  name = name.substr(0, name.find('@'));
  const std::size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// UTF-8 in any case, with or without its hyphen.
bool IsUtf8Codeset(std::string_view codeset) {
  std::string lower;
  for (char c : codeset) lower += AsciiLower(c);
  return lower == "utf-8" || lower == "utf8";
}

// The locale, whose files take a while to load, is asked only when the
// name is not the C locale's. One that the C library cannot load speaks
// the codeset its name gives, if any.
std::string LocaleCodeset(const std::string& name) {
  if (NamesTheCLocale(name)) return {};
  std::string codeset = platform::UserLocaleCodeset();
  return codeset.empty() ? CodesetOfName(name) : codeset;
}

}  // namespace

void StartConsoleCharset() {
  ConsoleCharset& charset = Charset();
  charset.Terminal = platform::StandardOutputIsTerminal();
  charset.Keyboard = platform::OpenTerminal();
  const std::string codeset = LocaleCodeset(platform::UserLocaleName());
  if (codeset.empty()) return;  // the DOS face
  platform::SetRunErrorLineEnd(kLinuxLineEnd);
  if (IsUtf8Codeset(codeset)) {
    charset.Console = Speech::Utf8;
    return;
  }
  charset.Console = Speech::Table;
  charset.Table = std::make_unique<TableCharset>(codeset);
}

bool ConsoleIsTerminal() {
  return Charset().Terminal;
}

bool LinuxFace() {
  return Charset().Console != Speech::Cp866;
}

bool ConsoleSpeaksUtf8() {
  return Charset().Console == Speech::Utf8;
}

bool KeyboardSpeaksUtf8() {
  return Charset().Keyboard && ConsoleSpeaksUtf8();
}

int TypedCharacter(unsigned char byte) {
  const ConsoleCharset& charset = Charset();
  if (charset.Console != Speech::Table || !charset.Keyboard) return byte;
  return charset.Table->TypedCharacter(byte);
}

std::string_view ConsoleLineEnd() {
  return LinuxFace() ? kLinuxLineEnd : kDosLineEnd;
}

std::string ConsoleBytes(std::string_view cp866) {
  const ConsoleCharset& charset = Charset();
  if (charset.Console == Speech::Utf8) return Cp866ToUtf8(cp866);
  if (charset.Console == Speech::Cp866) return std::string(cp866);
  std::string out;
  charset.Table->Append(out, cp866);
  return out;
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
