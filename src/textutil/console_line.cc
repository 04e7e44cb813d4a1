/*
 * Builds a console line from pieces and writes each by its kind. A Message joins the bytes in one
 * string and notes where the names lie. Every byte enters through Add, which keeps cut and ranges
 * in step, while Append and Write walk the ranges and take the gaps as text.
 */
#include "textutil/console_line.h"

#include <algorithm>

#include "textutil/strings.h"

namespace kelvor::textutil {

Piece Name(std::string_view bytes) {
  Piece piece(bytes);
  piece.IsName = true;
  return piece;
}

Message::Message(std::initializer_list<Piece> pieces) {
  for (const Piece& piece : pieces) Add(piece.Bytes, piece.IsName);
}

void Message::Add(std::string_view bytes, bool name) {
  // bytes_ never grows past kMaxText, so the subtraction cannot wrap: with 250 of 255 bytes held,
  // a piece of 10 gives 5.
  bytes = bytes.substr(0, std::min(bytes.size(), kMaxText - bytes_.size()));
  if (name && !bytes.empty()) names_.emplace_back(bytes_.size(), bytes.size());
  bytes_.append(bytes);
}

void Message::Append(const Message& message) {
  std::size_t at = 0;
  for (const auto& [start, length] : message.names_) {
    Add(std::string_view(message.bytes_).substr(at, start - at), false);
    Add(std::string_view(message.bytes_).substr(start, length), true);
    at = start + length;
  }
  Add(std::string_view(message.bytes_).substr(at), false);
}

void Message::Write(TextChannel& channel) const {
  std::size_t at = 0;
  for (const auto& [start, length] : names_) {
    WriteText(channel, std::string_view(bytes_).substr(at, start - at));
    WriteName(channel, std::string_view(bytes_).substr(start, length));
    at = start + length;
  }
  WriteText(channel, std::string_view(bytes_).substr(at));
}

void WriteConsoleLine(const Message& message) {
  message.Write(ConsoleOut());
  WriteLineEnd(ConsoleOut());
}

}  // namespace kelvor::textutil
