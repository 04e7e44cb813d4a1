// A source text being read, with the count of its lines.
#pragma once

#include <cstdint>
#include <string>

#include "model/variant_record.h"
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

  // The record a variant is read into by ReadVariant, kept from variant
  // to variant so that reading one needs no new memory.
  model::VariantRecord& RecordRoom() { return record_; }

 private:
  textutil::TextChannel channel_;
  Lines lines_;
  model::VariantRecord record_;
  bool reads_from_buffer_ = true;
  std::uint16_t line_counter_ = 0;
  int read_cause_ = 0;
};

}  // namespace kelvor::textformats
