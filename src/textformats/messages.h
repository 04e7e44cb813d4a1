// The texts of the source-text reader, in code page 866.
#pragma once

#include <string_view>

#include "textutil/cp866.h"

namespace kelvor::textformats::messages {

using textutil::operator""_cp866;

// Parse errors, shown after the number of the line at fault.
inline constexpr std::string_view kBadVariantNumber = "неверно задан номер варианта"_cp866;
inline constexpr std::string_view kNoGradeMark = "нет признака оценки"_cp866;
inline constexpr std::string_view kBadExampleCount = "неверно задано число примеров"_cp866;
inline constexpr std::string_view kEmptySentence = "строка не должна быть пустой"_cp866;
inline constexpr std::string_view kBadErrorCount = "неверно задано число ошибок в примере"_cp866;
inline constexpr std::string_view kReadFailure = "сбой при чтении файла"_cp866;
inline constexpr std::string_view kPositionTooLarge = "заданная позиция больше длины строки"_cp866;
inline constexpr std::string_view kBadModifier = "неправильный модификатор"_cp866;
inline constexpr std::string_view kNegativePosition = "заданная позиция меньше нуля"_cp866;
inline constexpr std::string_view kNoMarkChar = "не задан символ ошибки"_cp866;
inline constexpr std::string_view kTextEndsInExample = "текст кончается внутри примера"_cp866;
inline constexpr std::string_view kNotInCodePage =
    "символ, которого нет в кодовой странице 866"_cp866;

// Export: the frame of a variant's first line.
inline constexpr std::string_view kHeaderFrame = "▓▓▓▓▓"_cp866;
inline constexpr std::string_view kHeaderWord = " Вариант "_cp866;

}  // namespace kelvor::textformats::messages
