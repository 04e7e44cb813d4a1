// The front end's own texts, in code page 866.
#pragma once

#include <array>
#include <string_view>

#include "textutil/cp866.h"

namespace kelvor::app::messages {

using textutil::operator""_cp866;

inline constexpr std::string_view kBanner =
    "Lumarin - школе. Библиотекарь вариантов программы \"Лексара\""_cp866;

// The option that asks for the version line, and the line itself.
inline constexpr std::string_view kVersionOption = "--version";
inline constexpr std::string_view kVersionLine = "kelvor " KELVOR_VERSION "\n";

inline constexpr std::array<std::string_view, 11> kUsageLines = {
    "Синтаксис:"_cp866,
    "  kelvor command library [param]"_cp866,
    "где:"_cp866,
    "  command - одна из возможных операций с библиотекой:"_cp866,
    "    a  добавить в библиотеку вариант(ы) из файла param;"_cp866,
    "    d  удалить из библиотеки вариант номер param;"_cp866,
    "    e  записать вариант номер param в текстовый файл;"_cp866,
    "    l  выдать список вариантов на экран;"_cp866,
    "    p  упаковать библиотеку;"_cp866,
    "  library - имя библиотеки вариантов;"_cp866,
    "  param   - зависит от заданной команды."_cp866,
};

}  // namespace kelvor::app::messages
