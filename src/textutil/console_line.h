// Writing whole lines to ConsoleOut, made of pieces: the program's own
// text, which the console converts to its charset, and names (of files,
// or words as they were typed), whose bytes are written as they are.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textutil/text_channel.h"

namespace kelvor::textutil {

// One piece of a line, held by whoever passes it.
struct Piece {
  Piece(std::string_view text) : Bytes(text) {}
  Piece(const std::string& text) : Bytes(text) {}
  Piece(const char* text) : Bytes(text) {}
  std::string_view Bytes;
  bool IsName = false;  // the bytes are written as they are
};

// A name of a file, or a word as it was typed, as a piece of a line.
Piece Name(std::string_view bytes);

// A text of the console made of pieces, joined and cut to 255 characters
// as JoinText does, each piece keeping its kind.
class Message {
 public:
  Message(std::initializer_list<Piece> pieces);
  Message(std::string_view text) : Message({Piece(text)}) {}
  Message(const std::string& text) : Message({Piece(text)}) {}
  Message(const char* text) : Message({Piece(text)}) {}
  // The pieces of `message` after these, cut as the rest.
  void Append(const Message& message);
  // The bytes of the pieces, joined.
  const std::string& Bytes() const { return bytes_; }
  // Writes the pieces on `channel`: the program's text as it speaks, the
  // names as they are.
  void Write(TextChannel& channel) const;

 private:
  void Add(std::string_view bytes, bool name);

  std::string bytes_;
  std::vector<std::pair<std::size_t, std::size_t>> names_;  // where they lie in bytes_, in order
};

// The message, ended with a line end.
void WriteConsoleLine(const Message& message);

}  // namespace kelvor::textutil
