/*
 * Builds a valid library in memory and a table of single faults to inflict on it, each paired with
 * the message and the losses expected. A fault is a function that edits the raw bytes in place,
 * mostly at offsets parsed from the sound image. Damaged takes a fresh image, parses it and runs
 * one change, so faults never add up. The contents and storage order of the variants are tied to
 * the offsets used by the faults, so they have to change together.
 */
#include "e2e/repair_fixtures.h"

#include <algorithm>

namespace kelvor::e2e {
namespace {

// Reads `width` bytes as an unsigned little-endian number, highest byte first: 05 01 gives 1 << 8
// | 5 = 261. A negative 4-byte field comes back as a large positive value until the caller narrows
// it to int32_t.
std::int64_t Int(const std::string& bytes, std::size_t at, int width) {
  std::int64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    // Without the unsigned cast a byte such as FF would, where char is signed, become -1 and set
    // all the higher bits.
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

std::string About(int number, std::string_view fault) {
  return Join({"Вариант "_cp866, std::to_string(number), ": ", fault});
}

// Offsets in the record of kSeven: the marks' count byte, then the first
// descriptor's position, modifier, mark character and fill byte.
constexpr std::size_t kSevenErrors = 13;
constexpr std::size_t kSevenPosition = 14;
constexpr std::size_t kSevenModifier = 15;
constexpr std::size_t kSevenFill = 17;
// Offsets in the record of kTen, which has no example: Graded, Number.
constexpr std::size_t kTenGraded = 8;
// The low byte of a two-byte number: writing 11 over the 10 here is enough to change the whole
// number.
constexpr std::size_t kTenNumber = 9;

using Change = std::function<void(std::string&, const Layout&)>;

// Changes the byte at `offset` of the record of `key`.
Change InRecord(const std::string& key, std::size_t offset, int value) {
  // Captured by value, since the table passes literals as keys and those temporary strings are
  // gone when the change runs.
  return [=](std::string& bytes, const Layout& layout) {
    bytes[static_cast<std::size_t>(layout.Of(key).position) + offset] = static_cast<char>(value);
  };
}

// Changes the size of the entry of `key` by `by`.
Change Resize(const std::string& key, int by) {
  return [=](std::string& bytes, const Layout& layout) {
    // The size follows the 4-byte position in the entry. The record itself stays as it was, so
    // only the index disagrees with it.
    Poke(bytes, layout.Of(key).at + 4, layout.Of(key).size + by, 4);
  };
}

}  // namespace

Variant Five() {
  // The note is a complete record, so an entry of Var7 pointed into it still finds a well-formed
  // variant 7, and the overlap is what remains to be noticed.
  return {5, false, RecordBytes(kSeven), {}};
}

LibraryImage SoundLibrary() {
  LibraryImage library;
  // The order matters: the dead record of kTwo lies right behind that of kOne, where the damage "a
  // key twice" looks for it.
  library.Put(kOne).Put(kTwo).Put(Five()).Put(kSeven).Put(kTen).Put(kTwo).Close();
  return library;
}

std::vector<std::uint16_t> SoundNumbers() {
  return {1, 2, 5, 7, 10};
}

const EntryAt& Layout::Of(const std::string& key) const {
  // The key must be in the index, as the search result is dereferenced directly. The reference
  // points into `entries`.
  return *std::find_if(entries.begin(), entries.end(),
                       [&](const EntryAt& entry) { return entry.key == key; });
}

Layout LayoutOf(const std::string& bytes) {
  Layout layout;
  layout.index_at = static_cast<std::size_t>(Int(bytes, 8, 4));
  const auto count = Int(bytes, layout.index_at, 2);
  // The entries start behind the 2-byte count and 4 more bytes that are not read here.
  std::size_t at = layout.index_at + 6;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::size_t length = static_cast<unsigned char>(bytes[at + 8]);
    layout.entries.push_back({static_cast<std::int32_t>(Int(bytes, at, 4)),
                              static_cast<std::int32_t>(Int(bytes, at + 4, 4)), at,
                              bytes.substr(at + 9, length)});
    // Position, size and length byte make 9 bytes before the key, so the entry of Var2 takes 13
    // bytes and that of Var10 takes 14.
    at += 9 + length;
  }
  layout.allow_at = at;
  layout.back_link_at = at + 1;
  return layout;
}

void Poke(std::string& bytes, std::size_t at, std::int64_t value, int width) {
  // Overwrites without shifting what follows, provided that `at + width` lies within the file.
  bytes.replace(at, static_cast<std::size_t>(width), Le(value, width));
}

// The rows fall into three groups: those that make the recovery search the file and lose nothing,
// those that cost one entry, and those that leave both flags false and lose nothing.
std::vector<Damage> Damages() {
  return {
      {"no header",
       [](std::string& b, const Layout&) { b[0] = 'X'; },
       Str("Заголовок библиотеки не найден."_cp866),
       {},
       false,
       true},
      {"a block before the header that goes nowhere",
       [](std::string& b, const Layout&) {
         b.replace(2, 2, "ZZ");
         Poke(b, 4, -8, 4);
       },
       Str("Поврежден блок перед заголовком библиотеки."_cp866),
       {},
       false,
       true},
      {"an index offset inside the header",
       [](std::string& b, const Layout&) { Poke(b, 8, 5, 4); },
       Str("Индекс указан вне файла."_cp866),
       {},
       false,
       true},
      {"more entries than the index's capacity",
       [](std::string& b, const Layout& l) { Poke(b, l.index_at, 9, 2); },
       Str("Число вариантов в индексе вне допустимых пределов."_cp866),
       {},
       false,
       true},
      {"a key running past the end of the file",
       [](std::string& b, const Layout& l) { b[l.entries.back().at + 8] = '\xFF'; },
       Str("Индекс выходит за конец файла."_cp866),
       {},
       false,
       true},
      {"equal keys allowed",
       [](std::string& b, const Layout& l) { b[l.allow_at] = 1; },
       Str("Индекс допускает одинаковые ключи."_cp866),
       {}},
      {"the back link",
       [](std::string& b, const Layout& l) { b[l.back_link_at + 3] = 'X'; },
       Str("Обратная ссылка за индексом повреждена."_cp866),
       {},
       false,
       true},
      {"a key that is no variant's",
       [](std::string& b, const Layout& l) { b[l.Of("Var7").at + 10] = 'b'; },
       Join({"Ключ Vbr7: "_cp866, "ключ не является ключом варианта."_cp866}),
       {7},
       true},
      {"a record beyond the record area",
       Resize("Var10", 1000),
       About(10, "запись лежит вне области записей."_cp866),
       {10},
       true},
      {"a record inside another's",
       [](std::string& b, const Layout& l) {
         // kFive's note, behind its counts, Graded, Number and length byte.
         Poke(b, l.Of("Var7").at, l.Of("Var5").position + 2 + 6 + 3 + 1, 4);
       },
       About(7, "запись перекрывает запись варианта 5."_cp866),
       {7},
       true},
      {"a key twice",
       [](std::string& b, const Layout& l) {
         // Var5 becomes Var2, at the dead record of variant 2.
         b[l.Of("Var5").at + 12] = '2';
         // The layout predates the change, so Of("Var5") still finds this entry although its key
         // now reads Var2. That is why the message names variant 2 while variant 5 is lost.
         Poke(b, l.Of("Var5").at, l.Of("Var1").position + l.Of("Var1").size, 4);
         Poke(b, l.Of("Var5").at + 4, l.Of("Var2").size, 4);
       },
       About(2, "ключ повторяется в индексе."_cp866),
       {5},
       true},
      {"keys out of order",
       [](std::string& b, const Layout& l) {
         // The entries of Var10 and Var2 change places.
         const std::size_t ten = l.Of("Var10").at, two = l.Of("Var2").at;
         // Needs the entry of Var10 directly before that of Var2. The swapped pair fills the same
         // 14 + 13 bytes, so later entries stay in place.
         const std::string first = b.substr(ten, two - ten), second = b.substr(two, 13);
         b.replace(ten, first.size() + second.size(), second + first);
       },
       About(10, "ключ стоит в индексе не по порядку."_cp866),
       {}},
      {"a record of another type",
       InRecord("Var10", 0, 0x31),
       About(10, "запись не является вариантом."_cp866),
       {10},
       true},
      {"more examples than their capacity",
       InRecord("Var1", 2, 11),
       About(1, "число примеров вне допустимых пределов."_cp866),
       {1},
       true},
      {"a record longer than its entry",
       Resize("Var2", -1),
       About(2, "запись длиннее своего размера в индексе."_cp866),
       {2},
       true},
      {"a record shorter than its entry",
       Resize("Var1", 1),
       About(1, "запись короче своего размера в индексе."_cp866),
       {1},
       true},
      {"another number in the record",
       InRecord("Var10", kTenNumber, 11),
       About(10, "в записи номер 11."_cp866),
       {10},
       true},
      {"a graded flag of 2",
       InRecord("Var10", kTenGraded, 2),
       About(10, "признак оценки не 0 и не 1."_cp866),
       {10},
       true},
      {"marks of a wrong length",
       InRecord("Var7", kSevenErrors, 2),
       About(7, "пример 1: число ошибок вне пределов от 1 до 20."_cp866),
       {7},
       true},
      {"an error beyond its sentence",
       InRecord("Var7", kSevenPosition, 4),
       About(7, "пример 1: ошибка вне предложения."_cp866),
       {7},
       true},
      {"a modifier of 4",
       InRecord("Var7", kSevenModifier, 4),
       About(7, "пример 1: модификатор больше 3."_cp866),
       {7},
       true},
      {"a descriptor's fill byte",
       InRecord("Var7", kSevenFill, 1),
       About(7, "пример 1: испорчено описание ошибки."_cp866),
       {7},
       true},
  };
}

std::string Damaged(const Damage& damage) {
  std::string bytes = SoundLibrary().Bytes();
  // The layout is parsed before the change runs, so it describes the sound bytes throughout, even
  // after the change has spoiled the index.
  damage.change(bytes, LayoutOf(bytes));
  return bytes;
}

}  // namespace kelvor::e2e
