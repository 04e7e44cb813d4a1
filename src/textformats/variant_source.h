// The source text of variants, as the add command reads it.
//
// A variant is a header line whose third word is its number, a grade line
// ('+' graded or '-' not, then the note), a line with the number of
// examples, and the examples. An example is its sentence, the number of
// errors in it (1 to 20), and for each error a position line (position from
// 0 and modifier 0 to 3) and a mark line (mark character, then the tail).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/variant.h"
#include "textutil/text_channel.h"

namespace kelvor::textformats {

// A source text being read: its channel and the count of the lines read
// from it. The count starts at 0 and wraps at 65536; a line counts once it
// has been read to its end, so an error names the line just read.
class SourceText {
 public:
  SourceText() = default;
  SourceText(const SourceText&) = delete;
  SourceText& operator=(const SourceText&) = delete;

  // The channel to open (textutil::OpenTextRead), read and close.
  textutil::TextChannel& Channel() { return channel_; }
  std::uint16_t LineCounter() const { return line_counter_; }
  void CountLine() { ++line_counter_; }
  void CountLines(std::uint16_t count) {
    line_counter_ = static_cast<std::uint16_t>(line_counter_ + count);
  }
  // Takes the pending error of the reads; true when there was one. The
  // system's code of a refused read is kept for ReadCause.
  bool TakeReadError();
  // The system's code of the first read the system refused, or 0.
  int ReadCause() const { return read_cause_; }

  // Room for the lines of one example while it is read, kept from example
  // to example so that reading one needs no new memory.
  struct Lines {
    std::string Sentence;
    std::string Other;  // any other line, one at a time
    std::string Marks;
  };
  Lines& LineRoom() { return lines_; }

  // Whether an example whose lines the channel's buffer holds whole is
  // read from there at once (ReadBufferedExample); on unless told. Either
  // way every example reads the same.
  bool ReadsFromBuffer() const { return reads_from_buffer_; }
  void SetReadsFromBuffer(bool on) { reads_from_buffer_ = on; }

  // A variant its reader is done with, kept so that the next one read
  // reuses its memory (model::Variant::Renew); nullptr keeps nothing.
  void GiveBack(std::unique_ptr<model::Variant> variant) { spare_ = std::move(variant); }
  // The variant given back, or nullptr.
  std::unique_ptr<model::Variant> TakeSpare() { return std::move(spare_); }

 private:
  textutil::TextChannel channel_;
  Lines lines_;
  std::unique_ptr<model::Variant> spare_;
  bool reads_from_buffer_ = true;
  std::uint16_t line_counter_ = 0;
  int read_cause_ = 0;
};

// A malformed line: its number (SourceText::LineCounter) and the message;
// with the system's code when the text could not be read.
struct SourceError {
  std::uint16_t Line = 0;
  std::string Message;
  int Cause = 0;
};

// What ReadVariant gives: a variant, or an error, or (neither) the end of
// the text.
struct VariantRead {
  std::unique_ptr<model::Variant> Variant;
  std::optional<SourceError> Error;
};

// Told how far the reading has come.
class ReadProgress {
 public:
  virtual ~ReadProgress() = default;
  // The three lines of the variant numbered `number` have been read; its
  // examples follow.
  virtual void VariantBegins(std::uint16_t number) = 0;
  // Example `number` (from 1) of that variant is read next.
  virtual void ExampleBegins(std::uint16_t number) = 0;
};

// Reads the next variant, reporting its progress. A variant whose text
// ends before all its announced examples is given with those read.
VariantRead ReadVariant(SourceText& source, ReadProgress& progress);

// Reads one example and adds it to `variant`; the error of a malformed
// example.
std::optional<SourceError> ReadExample(SourceText& source, model::Variant& variant);

}  // namespace kelvor::textformats
