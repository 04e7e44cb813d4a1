// The texts of the check and the recovery of a library, in code page 866.
#pragma once

#include <string_view>

#include "textutil/cp866.h"

namespace kelvor::commands::repair_messages {

using textutil::operator""_cp866;

// Ends in a blank, as kRecoverHeading does, so the text that follows needs none of its own.
inline constexpr std::string_view kCheckHeading = "Проверка библиотеки "_cp866;
inline constexpr std::string_view kRecoverHeading = "Восстановление библиотеки "_cp866;
// Has a blank on both sides because it stands between two texts, as in "A в B".
inline constexpr std::string_view kInto = " в "_cp866;

// Faults of the file as a whole.
inline constexpr std::string_view kNoHeader = "Заголовок библиотеки не найден."_cp866;
// Names a damaged block in front of the header, a different case from kNoHeader, where no header
// was found.
inline constexpr std::string_view kSearchStuck =
    "Поврежден блок перед заголовком библиотеки."_cp866;
inline constexpr std::string_view kIndexOutside = "Индекс указан вне файла."_cp866;
inline constexpr std::string_view kIndexCount =
    "Число вариантов в индексе вне допустимых пределов."_cp866;
inline constexpr std::string_view kIndexCut = "Индекс выходит за конец файла."_cp866;
inline constexpr std::string_view kEqualKeys = "Индекс допускает одинаковые ключи."_cp866;
inline constexpr std::string_view kBackLink = "Обратная ссылка за индексом повреждена."_cp866;

// Whom a fault of an entry concerns: "Вариант 7", or "Ключ" and a key that
// is no variant's; the other record of an overlap.
inline constexpr std::string_view kVariant = "Вариант "_cp866;
// For a key that gives no variant number, such as "Var07", so the key itself has to be shown.
inline constexpr std::string_view kKey = "Ключ "_cp866;
// Genitive and in lower case, as kOfKey is, because both continue kOverlaps: "запись перекрывает
// запись варианта 7".
inline constexpr std::string_view kOfVariant = "варианта "_cp866;
inline constexpr std::string_view kOfKey = "ключа "_cp866;
inline constexpr std::string_view kColon = ": "_cp866;

// Faults of an entry, after its name and the colon.
inline constexpr std::string_view kNotAVariantKey = "ключ не является ключом варианта."_cp866;
// The record area runs from the end of the library header to the start of the index.
inline constexpr std::string_view kOutsideRecords = "запись лежит вне области записей."_cp866;
// Left open with a blank: the other record has to be named behind it and the sentence closed with
// kStop.
inline constexpr std::string_view kOverlaps = "запись перекрывает запись "_cp866;
inline constexpr std::string_view kRepeatedKey = "ключ повторяется в индексе."_cp866;
// The one entry fault that Damages() in the library check does not count as damage.
inline constexpr std::string_view kOutOfOrder = "ключ стоит в индексе не по порядку."_cp866;
inline constexpr std::string_view kNotAVariant = "запись не является вариантом."_cp866;
inline constexpr std::string_view kExampleCounts = "число примеров вне допустимых пределов."_cp866;
inline constexpr std::string_view kOverruns = "запись длиннее своего размера в индексе."_cp866;
inline constexpr std::string_view kEndsShort = "запись короче своего размера в индексе."_cp866;
// Takes the number found in the record, not the one in the key, and needs kStop behind it.
inline constexpr std::string_view kNumberDiffers = "в записи номер "_cp866;
inline constexpr std::string_view kBadGrade = "признак оценки не 0 и не 1."_cp866;
// Lower case because it stands inside a line; the number of the example, counted from 1, belongs
// behind it.
inline constexpr std::string_view kExample = "пример "_cp866;
// The limits are written out here, so they must change together with kMostErrors in the library
// check.
inline constexpr std::string_view kErrorCount = "число ошибок вне пределов от 1 до 20."_cp866;
inline constexpr std::string_view kMarkOutside = "ошибка вне предложения."_cp866;
// The 3 repeats kMostModifier of the library check.
inline constexpr std::string_view kBadModifier = "модификатор больше 3."_cp866;
inline constexpr std::string_view kMarkFill = "испорчено описание ошибки."_cp866;
inline constexpr std::string_view kStop = "."_cp866;

// The check's summary.
inline constexpr std::string_view kTotal = "Всего вариантов: "_cp866;
// Begins with a comma, as kDamaged does, to carry on the line of kTotal: "Всего вариантов: 12,
// исправных: 10, поврежденных: 2".
inline constexpr std::string_view kSound = ", исправных: "_cp866;
inline constexpr std::string_view kDamaged = ", поврежденных: "_cp866;
inline constexpr std::string_view kPackGives = "Упаковка освободит байт: "_cp866;
inline constexpr std::string_view kLibrarySound = "Библиотека исправна."_cp866;
inline constexpr std::string_view kLibraryDamaged = "Библиотека повреждена."_cp866;

// The recovery.
inline constexpr std::string_view kNoNewName = "Не задано имя новой библиотеки!"_cp866;
// Begins with a blank and closes a sentence opened by kFile: "Файл A уже существует."
inline constexpr std::string_view kExists = " уже существует."_cp866;
inline constexpr std::string_view kFile = "Файл "_cp866;
inline constexpr std::string_view kSearched =
    "Индекс не читается: варианты найдены просмотром файла."_cp866;
inline constexpr std::string_view kMayComeBack =
    "Могут вернуться варианты, удаленные или замененные до последней упаковки."_cp866;
inline constexpr std::string_view kSaved = " сохранен."_cp866;
// Unlike kSaved it ends in a colon and a blank, because a reason has to follow.
inline constexpr std::string_view kLost = " потерян: "_cp866;
inline constexpr std::string_view kSavedTotal = "Сохранено вариантов: "_cp866;
// Continues the line of kSavedTotal, hence the comma in front.
inline constexpr std::string_view kLostTotal = ", потеряно: "_cp866;
inline constexpr std::string_view kNothingSaved = "Ни один вариант не сохранен."_cp866;

}  // namespace kelvor::commands::repair_messages
