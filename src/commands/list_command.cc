#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/open_library.h"
#include "model/variant.h"
#include "model/variant_row_table.h"
#include "textutil/console_charset.h"
#include "textutil/console_line.h"
#include "textutil/strings.h"
#include "textutil/text_channel.h"

namespace kelvor::commands {
namespace {

constexpr int kPageRows = 20;
constexpr std::uint16_t kNumberWidth = 3;

void WriteColumnsHeader() {
  textutil::WriteConsoleLine({});
  textutil::WriteConsoleLine({messages::kColumns});
}

// The most a row holds before its note: five digits, five blanks, the
// mark and four blanks.
constexpr std::size_t kMaxRowStart = 5 + 5 + 1 + 4;
// The digits go behind the room for the blanks that right-align one.
constexpr std::size_t kAlignRoom = kNumberWidth - 1;
// The room a row takes in a page, but for the control characters of a
// note that a terminal shows in caret notation.
constexpr std::size_t kMaxRow = kMaxRowStart + textutil::kMaxText + 2;

void Append(char*& at, std::string_view text) {
  at = std::copy(text.begin(), text.end(), at);
}

// Number (right-aligned in three columns), graded mark (any byte but 0
// counts as graded) and note, made up with the line end at the end of
// `rows`.
void AppendRow(const model::RowView& row, std::string& rows) {
  std::array<char, kAlignRoom + kMaxRowStart> line;
  char* const digits = line.data() + kAlignRoom;
  char* at = std::to_chars(digits, line.data() + line.size(), row.Number).ptr;
  char* const start = std::min(digits, at - kNumberWidth);
  std::fill(start, digits, ' ');
  Append(at, "     ");
  *at++ = model::GradeSign(row.Graded);
  Append(at, "    ");
  rows.append(start, static_cast<std::size_t>(at - start));
  textutil::AppendShown(rows, row.Note);
  rows += textutil::ConsoleLineEnd();
}

// The rows made up so far, if any, written as one text.
void WriteRows(std::string& rows) {
  if (rows.empty()) return;
  auto& out = textutil::ConsoleOut();
  textutil::WriteText(out, rows);
  textutil::EndWrite(out);
  rows.clear();
}

// At a terminal waits for a line typed at the keyboard; then repeats the
// header. A list written to a file or a pipe does not wait.
void PageEnd() {
  if (textutil::ConsoleIsTerminal()) textutil::SkipLine(textutil::KeyboardLine());
  WriteColumnsHeader();
}

}  // namespace

void ListCommand(const std::string& library_name) {
  OpenedLibrary opened = OpenLibrary(library_name, false, LibraryUse::Reading);
  storage::VariantLibrary& library = opened.Library();
  textutil::WriteConsoleLine({messages::kListHeading, textutil::Name(library_name)});
  textutil::WriteConsoleLine(
      {messages::kTotal, textutil::IntToText(library.Count()), messages::kVariants});
  WriteColumnsHeader();
  model::VariantRowTable rows(library, library.KeysAscending());
  // A page's rows go out together: before its pause, or before the exit
  // at a row that cannot be read.
  std::string page;
  page.reserve(kPageRows * kMaxRow);
  for (std::int16_t i = 1; i <= library.Count(); ++i) {
    std::optional<model::RowView> row = rows.Row(static_cast<std::int16_t>(i - 1));
    if (!row) {
      WriteRows(page);
      RecordFailExit(opened, static_cast<std::int16_t>(i - 1));
    }
    AppendRow(*row, page);
    if (i % kPageRows != 0) continue;
    WriteRows(page);
    PageEnd();
  }
  WriteRows(page);
}

}  // namespace kelvor::commands
