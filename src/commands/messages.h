// The texts of the library commands, in code page 866.
#pragma once

#include <string_view>

#include "textutil/cp866.h"

namespace kelvor::commands::messages {

using textutil::operator""_cp866;

// Opening the library.
inline constexpr std::string_view kLibrary = "Библиотека "_cp866;
inline constexpr std::string_view kNotFound = " не найдена."_cp866;
inline constexpr std::string_view kCreateQuestion = " Создать"_cp866;
inline constexpr std::string_view kLibraryRefused = "Ошибка работы с библиотекой."_cp866;
inline constexpr std::string_view kOpening = "Открывается"_cp866;
inline constexpr std::string_view kCreating = "Создается новая"_cp866;
inline constexpr std::string_view kLibraryWord = " библиотека "_cp866;
inline constexpr std::string_view kFileError = "Ошибка работы с файлом "_cp866;

// The standard error, for the person at the terminal: another run holds
// the library, a journal beside it was not the library's.
inline constexpr std::string_view kInUseWaiting = " is in use, waiting";
inline constexpr std::string_view kStaleJournal =
    "a journal left beside the library was made for another file, so it was not applied; "
    "it is kept as ";
inline constexpr std::string_view kOtherNames =
    ": the file has other names (hard links), and a library is changed only under its one "
    "name, so that no journal left under another name can undo the change";
inline constexpr std::string_view kLeftoverBackup =
    ", a second name of the library left by a pack cut short, is removed";
inline constexpr std::string_view kNotAFile = ": not a regular file, which a library always is";
inline constexpr std::string_view kNotAJournal =
    " is not a journal of this program; the library cannot be changed while it is there";

// The standard error, after the library's name: what is wrong with a file
// that is no library, or a damaged one, and with a full one.
inline constexpr std::string_view kNoHeader = "not a library: it has no library header";
inline constexpr std::string_view kBlockLength =
    "damaged library: a block before its header has a length that leads nowhere";
inline constexpr std::string_view kIndexOutside =
    "damaged library: its header places the index outside the file";
inline constexpr std::string_view kIndexUnreadable =
    "damaged library: its index runs past the end of the file";
inline constexpr std::string_view kNotALibrary = "not a library";
// "entry N of its index (variant M)" between the two, the variant when
// the entry's key is a variant's.
inline constexpr std::string_view kEntryOutside = "damaged library: ";
inline constexpr std::string_view kEntryOutsideEnd = " points outside its records";
inline constexpr std::string_view kRecordUnreadable = "damaged library: the record of ";
inline constexpr std::string_view kRecordUnreadableEnd = " cannot be read";
inline constexpr std::string_view kEntryWord = "entry ";
inline constexpr std::string_view kOfTheIndex = " of its index";
inline constexpr std::string_view kVariantOpen = " (variant ";
inline constexpr std::string_view kVariantClose = ")";
// The number of variants between the two.
inline constexpr std::string_view kFullStart = "the library already holds ";
inline constexpr std::string_view kFullEnd = " variants, the most a library can hold";

// Pack, on the standard error, after the system's words.
inline constexpr std::string_view kPackHere =
    "; pack the library from a directory on its own file system";

// Add.
inline constexpr std::string_view kAddHeading = "Добавление/изменение вариантов библиотеки "_cp866;
inline constexpr std::string_view kNoSourceName = "Не задано имя входного текстового файла!"_cp866;
inline constexpr std::string_view kSourceOpenError = "Ошибка открытия файла "_cp866;
inline constexpr std::string_view kExclamation = "!"_cp866;
inline constexpr std::string_view kReplaceStart = "Вариант номер "_cp866;
inline constexpr std::string_view kReplaceEnd = " уже есть в библиотеке. Переписать"_cp866;
// Progress of the reading: "Вариант " (below) and "Пример " with the numbers.
inline constexpr std::string_view kExample = "Пример "_cp866;

// Add, delete and export.
inline constexpr std::string_view kNoNumber = "Не указан номер варианта."_cp866;
inline constexpr std::string_view kNoSuchVariant = "В библиотеке нет варианта "_cp866;
inline constexpr std::string_view kVariant = "Вариант "_cp866;
inline constexpr std::string_view kDeleted = " удален."_cp866;
inline constexpr std::string_view kNotInLibrary = " не найден в библиотеке."_cp866;
inline constexpr std::string_view kExportExtension = ".txt"_cp866;

// List.
inline constexpr std::string_view kListHeading = "Список вариантов библиотеки "_cp866;
inline constexpr std::string_view kTotal = "Всего "_cp866;
inline constexpr std::string_view kVariants = " вариантов."_cp866;
inline constexpr std::string_view kColumns = " NN  Оценка  Примечание"_cp866;

// Pack.
inline constexpr std::string_view kPackHeading = "Упаковка библиотеки "_cp866;
inline constexpr std::string_view kTempError = "Ошибка создания временного файла"_cp866;
inline constexpr std::string_view kDone = "Выполнено."_cp866;

// The check and the recovery of a library.
namespace repair {
inline constexpr std::string_view kCheckHeading = "Проверка библиотеки "_cp866;
inline constexpr std::string_view kRecoverHeading = "Восстановление библиотеки "_cp866;
inline constexpr std::string_view kInto = " в "_cp866;

// Faults of the file as a whole.
inline constexpr std::string_view kNoHeader = "Заголовок библиотеки не найден."_cp866;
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
inline constexpr std::string_view kKey = "Ключ "_cp866;
inline constexpr std::string_view kOfVariant = "варианта "_cp866;
inline constexpr std::string_view kOfKey = "ключа "_cp866;
inline constexpr std::string_view kColon = ": "_cp866;

// Faults of an entry, after its name and the colon.
inline constexpr std::string_view kNotAVariantKey = "ключ не является ключом варианта."_cp866;
inline constexpr std::string_view kOutsideRecords = "запись лежит вне области записей."_cp866;
inline constexpr std::string_view kOverlaps = "запись перекрывает запись "_cp866;
inline constexpr std::string_view kRepeatedKey = "ключ повторяется в индексе."_cp866;
inline constexpr std::string_view kOutOfOrder = "ключ стоит в индексе не по порядку."_cp866;
inline constexpr std::string_view kNotAVariant = "запись не является вариантом."_cp866;
inline constexpr std::string_view kExampleCounts = "число примеров вне допустимых пределов."_cp866;
inline constexpr std::string_view kOverruns = "запись длиннее своего размера в индексе."_cp866;
inline constexpr std::string_view kEndsShort = "запись короче своего размера в индексе."_cp866;
inline constexpr std::string_view kNumberDiffers = "в записи номер "_cp866;
inline constexpr std::string_view kBadGrade = "признак оценки не 0 и не 1."_cp866;
inline constexpr std::string_view kExample = "пример "_cp866;
inline constexpr std::string_view kErrorCount = "число ошибок вне пределов от 1 до 20."_cp866;
inline constexpr std::string_view kMarkOutside = "ошибка вне предложения."_cp866;
inline constexpr std::string_view kBadModifier = "модификатор больше 3."_cp866;
inline constexpr std::string_view kMarkFill = "испорчено описание ошибки."_cp866;
inline constexpr std::string_view kStop = "."_cp866;

// The check's summary.
inline constexpr std::string_view kTotal = "Всего вариантов: "_cp866;
inline constexpr std::string_view kSound = ", исправных: "_cp866;
inline constexpr std::string_view kDamaged = ", поврежденных: "_cp866;
inline constexpr std::string_view kPackGives = "Упаковка освободит байт: "_cp866;
inline constexpr std::string_view kLibrarySound = "Библиотека исправна."_cp866;
inline constexpr std::string_view kLibraryDamaged = "Библиотека повреждена."_cp866;

// The recovery.
inline constexpr std::string_view kNoNewName = "Не задано имя новой библиотеки!"_cp866;
inline constexpr std::string_view kExists = " уже существует."_cp866;
inline constexpr std::string_view kFile = "Файл "_cp866;
inline constexpr std::string_view kSearched =
    "Индекс не читается: варианты найдены просмотром файла."_cp866;
inline constexpr std::string_view kMayComeBack =
    "Могут вернуться варианты, удаленные или замененные до последней упаковки."_cp866;
inline constexpr std::string_view kSaved = " сохранен."_cp866;
inline constexpr std::string_view kLost = " потерян: "_cp866;
inline constexpr std::string_view kSavedTotal = "Сохранено вариантов: "_cp866;
inline constexpr std::string_view kLostTotal = ", потеряно: "_cp866;
inline constexpr std::string_view kNothingSaved = "Ни один вариант не сохранен."_cp866;
}  // namespace repair

}  // namespace kelvor::commands::messages
