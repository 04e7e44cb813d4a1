/*
 * Writes a variant as lines of text through a channel: header, grade and note, number of examples,
 * then the sentence, mark count and marks of each example. The overload that takes a file name
 * wraps the other in open and close. No step looks at a failure, so the caller has to ask for the
 * pending error afterwards.
 */
#include "textformats/export_text.h"

#include <string>
#include <vector>

#include "model/error_marks.h"
#include "textformats/messages.h"
#include "textutil/strings.h"
#include "textutil/text_channel.h"

namespace kelvor::textformats {
namespace {

using textutil::TextChannel;

// The blank after the number keeps the closing frame out of it, since the reader takes the whole
// third word of this line as the number.
void WriteHeader(TextChannel& out, const model::Variant& variant) {
  textutil::WriteText(out, messages::kHeaderFrame);
  textutil::WriteText(out, messages::kHeaderWord);
  textutil::WriteNumber(out, variant.Number());
  textutil::WriteChar(out, ' ');
  textutil::WriteText(out, messages::kHeaderFrame);
  textutil::WriteLineEnd(out);
}

// The grade sign, then the note.
void WriteGrade(TextChannel& out, const model::Variant& variant) {
  textutil::WriteChar(out, model::GradeSign(variant.Graded()));
  textutil::WriteText(out, variant.Note());
  textutil::WriteLineEnd(out);
}

void WriteMark(TextChannel& out, const model::ErrorMark& mark) {
  // Stored positions count from 1, those in the text from 0: 5 is written as 4, and a stored 0 as
  // -1.
  textutil::WriteNumber(out, static_cast<int>(mark.ErrorPos) - 1);
  textutil::WriteChar(out, ' ');
  textutil::WriteNumber(out, mark.Modifier);
  textutil::WriteLineEnd(out);
  textutil::WriteChar(out, mark.MarkChar);
  textutil::WriteChar(out, ' ');
  textutil::WriteText(out,
                      textutil::TrimBlanks(std::string_view(mark.Tail.data(), mark.Tail.size())));
  textutil::WriteLineEnd(out);
}

// Marks cut short by a damaged record give only their complete descriptors.
void WriteExample(TextChannel& out, const model::Example& example) {
  textutil::WriteText(out, example.Text);
  textutil::WriteLineEnd(out);
  std::vector<model::ErrorMark> marks = model::DecodeErrorMarks(example.Marks);
  // The count comes from the decoded marks, not from the stored count byte, so it agrees with the
  // mark lines that follow.
  textutil::WriteNumber(out, static_cast<std::int32_t>(marks.size()));
  textutil::WriteLineEnd(out);
  for (const auto& mark : marks) WriteMark(out, mark);
}

}  // namespace

void WriteVariantText(std::string_view file_name, const model::Variant& variant) {
  TextChannel out;
  textutil::OpenTextWrite(out, file_name);
  WriteVariantText(out, variant);
  textutil::CloseText(out);
}

void WriteVariantText(TextChannel& out, const model::Variant& variant) {
  WriteHeader(out, variant);
  WriteGrade(out, variant);
  textutil::WriteNumber(out, variant.Count());
  textutil::WriteLineEnd(out);
  for (std::int16_t i = 0; i < variant.Count(); ++i) WriteExample(out, *variant.ItemAt(i));
}

}  // namespace kelvor::textformats
