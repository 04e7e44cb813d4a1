/*
 * Builds the source texts that the fault cases feed to the program, and the steps that turn them
 * into a library. Cyrillic literals pass through _cp866, so the texts are bytes in that code page
 * and not UTF-8.
 */
#include "faultinject/kelvor_texts.h"

#include "textutil/cp866.h"

namespace kelvor::faultinject {

using textutil::operator""_cp866;

// Both arguments go in byte for byte, so a caller with Cyrillic text must pass it in CP866
// already.
std::string SourceVariant(int number, std::string_view grade, std::string_view sentence) {
  return std::string("░░ Вариант "_cp866) + std::to_string(number) + " ░░\r\n" +
         std::string(grade) + "\r\n1\r\n" + std::string(sentence) + "\r\n2\r\n0 1\r\nx abc\r\n" +
         "3 0\r\n!\r\n";
}

const std::string& FirstText() {
  // Built at the first call and kept until the program ends, so the reference stays valid.
  static const std::string text = SourceVariant(1, "+первый"_cp866, "Кот сидел на окне."_cp866) +
                                  SourceVariant(2, "-second", "A dog ran.") +
                                  SourceVariant(3, "+", "Третий пример."_cp866);
  return text;
}

const std::string& SecondText() {
  static const std::string text = SourceVariant(2, "+второй заново"_cp866, "The dog ran away.");
  return text;
}

const std::string& MoreText() {
  static const std::string text = SourceVariant(4, "-four", "Four legs.") +
                                  SourceVariant(5, "+пять"_cp866, "Пятый вариант."_cp866);
  return text;
}

const std::string& AgainText() {
  static const std::string text = SourceVariant(1, "-kept?", "Not stored.") +
                                  SourceVariant(2, "+replaced", "Stored again.") +
                                  SourceVariant(6, "-six", "A new one.");
  return text;
}

std::string BigSourceText() {
  constexpr int kBigVariants = 3600;
  std::string sentence;
  while (sentence.size() < 250) sentence += std::string("Кот сидел на окне и смотрел. "_cp866);
  // CP866 has one byte per character, so cutting at 250 bytes splits none.
  sentence.resize(250);
  std::string example = sentence + "\r\n1\r\n3 1\r\nx\r\n";
  std::string text;
  for (int n = 1001; n < 1001 + kBigVariants; ++n) {
    text += std::string("░░ Вариант "_cp866) + std::to_string(n) + " ░░\r\n+\r\n10\r\n";
    for (int i = 0; i < 10; ++i) text += example;
  }
  return text;
}

std::vector<std::pair<std::string, std::string>> SourceFiles() {
  return {{"first.txt", FirstText()},
          {"second.txt", SecondText()},
          {"more.txt", MoreText()},
          {"again.txt", AgainText()}};
}

// The order matters: second.txt can replace variant 2 only once first.txt has stored it. The file
// names are those of SourceFiles, which must lie in the directory where the steps run.
std::vector<MatrixStep> LibraryWithDeadRecords() {
  return {{{"a", kLibrary, "first.txt"}, "y"},
          {{"a", kLibrary, "second.txt"}, "y"},
          {{"d", kLibrary, "3"}, ""}};
}

}  // namespace kelvor::faultinject
