#include <charconv>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "commands/messages.h"
#include "commands/open_library.h"
#include "model/variant.h"
#include "model/variant_row_table.h"
#include "textutil/console_charset.h"
#include "textutil/console_line.h"
#include "textutil/messages.h"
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

// Number, graded mark (any byte but 0 counts as graded) and note, made up
// in `line` with its line end and written as one text.
void WriteRow(const model::RowView& row, std::string& line) {
  char digits[8];
  const char* end = std::to_chars(digits, digits + sizeof digits, row.Number).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  line.assign(length < kNumberWidth ? kNumberWidth - length : 0, ' ');
  line.append(digits, length).append("     ");
  line += model::GradeSign(row.Graded);
  line.append("    ").append(row.Note).append(textutil::messages::kLineEnd);
  auto& out = textutil::ConsoleOut();
  textutil::WriteText(out, line);
  textutil::EndWrite(out);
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
  textutil::WriteConsoleLine({messages::kListHeading, library_name});
  textutil::WriteConsoleLine(
      {messages::kTotal, textutil::IntToText(library.Count()), messages::kVariants});
  WriteColumnsHeader();
  model::VariantRowTable rows(library, library.KeysAscending());
  std::string line;
  for (std::int16_t i = 1; i <= library.Count(); ++i) {
    std::optional<model::RowView> row = rows.Row(static_cast<std::int16_t>(i - 1));
    if (!row) opened.FailExit();
    WriteRow(*row, line);
    if (i % kPageRows == 0) PageEnd();
  }
}

}  // namespace kelvor::commands
