// The shared pieces of the end-to-end tests, as library_fixtures.h describes them.

#include "e2e/library_fixtures.h"

#include <iconv.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "textutil/charset.h"

namespace kelvor::e2e {

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

std::string Str(std::string_view text) {
  return std::string(text);
}

// Each line gets its own CR LF, the last one too, so texts made here can be joined end to end; an
// empty list gives an empty text.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string Utf8Face(std::string_view dos) {
  std::string text = textutil::Cp866ToUtf8(dos);
  // After the CR is erased, `at` stands on the LF and the increment steps past it. Only the CR
  // directly before an LF goes: a lone CR stays, and CR CR LF becomes CR LF.
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; ++at) {
    text.erase(at, 1);
  }
  return text;
}

std::string Cp866ToUtf8ByLibc(const std::string& cp866) {
  iconv_t cd = ::iconv_open("UTF-8", "CP866");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "the C library cannot convert from CP866";
  // EXPECT only records the failure and lets the function run on, so a descriptor that was not
  // opened must be turned away here before iconv uses it.
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = cp866;
  // A CP866 character takes at most three bytes in UTF-8 (the box-drawing ones do, Cyrillic
  // letters take two), so three times the input is room enough.
  std::string out(in.size() * 3, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t left = in.size(), room = out.size();
  EXPECT_NE(::iconv(cd, &from, &left, &to, &room), static_cast<std::size_t>(-1));
  ::iconv_close(cd);
  // iconv has counted `room` down by what it wrote; what is left of it is the unused tail of
  // zeros, cut off here.
  out.resize(out.size() - room);
  return out;
}

std::string WithLineEnds(const std::string& text, const std::string& end) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    // At the last byte the compare sees a single character, so a CR that ends the text is no match
    // and is copied as it is.
    bool cr_lf = text.compare(at, 2, "\r\n") == 0;
    out += cr_lf ? end : text.substr(at, 1);
    // Steps over the CR, and the loop's own increment over the LF: "a\r\nb" with the end "\n"
    // gives "a\nb".
    at += cr_lf ? 1 : 0;
  }
  return out;
}

// ---- What the program writes ----

namespace say {

const std::string kBanner =
    Join({"\r\n", "Lumarin - школе. Библиотекарь вариантов программы \"Лексара\""_cp866, "\r\n"});

std::string Opening(std::string_view name) {
  return Join({"Открывается библиотека "_cp866, name});
}
std::string Creating(std::string_view name) {
  return Join({"Создается новая библиотека "_cp866, name});
}
std::string NotFound(std::string_view name) {
  return Join({"Библиотека "_cp866, name, " не найдена."_cp866});
}
std::string CreateQuestion(std::string_view name) {
  // The string from NotFound lives until the whole return expression ends, so the view of it in
  // the list is still valid while Join copies it.
  return Join({NotFound(name), " Создать (y/n)? "_cp866});
}
std::string FileError(std::string_view name) {
  return Join({"Ошибка работы с файлом "_cp866, name});
}
std::string AddHeading(std::string_view name) {
  return Join({"Добавление/изменение вариантов библиотеки "_cp866, name});
}
std::string ReplaceQuestion(int number) {
  return Join({"Вариант номер "_cp866, std::to_string(number),
               " уже есть в библиотеке. Переписать (y/n)? "_cp866});
}
std::string LineError(int line, std::string_view message) {
  return Join({"Ошибка в строке "_cp866, std::to_string(line), " : ", message});
}
std::string Deleted(std::string_view argument) {
  return Join({"Вариант "_cp866, argument, " удален."_cp866});
}
std::string NoSuchVariant(std::string_view key) {
  return Join({"В библиотеке нет варианта "_cp866, key});
}
std::string NotInLibrary(std::string_view argument) {
  return Join({"Вариант "_cp866, argument, " не найден в библиотеке."_cp866});
}
std::string PackHeading(std::string_view name) {
  return Join({"Упаковка библиотеки "_cp866, name});
}
const std::string kNoNumber = Str("Не указан номер варианта."_cp866);
const std::string kRefused = Str("Ошибка работы с библиотекой."_cp866);
const std::string kTempError = Str("Ошибка создания временного файла"_cp866);
const std::string kDone = Str("Выполнено."_cp866);
const std::string kColumns = Str(" NN  Оценка  Примечание"_cp866);

// The five lines before the rows of a list, the fourth of them empty. The word after the count
// does not change with the number; Rows adds the variants' own lines.
std::vector<std::string> ListStart(std::string_view name, int count) {
  return {Opening(name), Join({"Список вариантов библиотеки "_cp866, name}),
          Join({"Всего "_cp866, std::to_string(count), " вариантов."_cp866}), "", kColumns};
}

}  // namespace say

std::string Output(const std::vector<std::string>& lines) {
  std::string text = say::kBanner;
  for (const std::string& line : lines) {
    // A line that brings its own CR or LF is taken as it is, which lets a Progress text, ending in
    // a bare CR, stand among ordinary lines. The check for an empty line comes first because
    // back() needs a character.
    bool ended = !line.empty() && (line.back() == '\r' || line.back() == '\n');
    text += ended ? line : line + "\r\n";
  }
  return text;
}

std::vector<std::string> Rows(std::vector<std::string> lines,
                              const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

std::vector<std::string> Cut(const std::vector<std::string>& lines) {
  std::vector<std::string> cut;
  for (const std::string& line : lines) cut.push_back(line.substr(0, 255));
  return cut;
}

// ---- Variants ----

std::string Key(std::uint16_t number) {
  return "Var" + std::to_string(number);
}

// The source form of a variant, a count standing before each group it counts. After its heading,
// kSeven gives the lines "+ab", "1", "Cat", "1", "1 1" and "x y". An empty tail still leaves the
// space after the character.
std::string VariantText(const Variant& v) {
  std::vector<std::string> lines{
      Join({"▓▓▓▓▓ Вариант "_cp866, std::to_string(v.number), " ▓▓▓▓▓"_cp866}),
      (v.graded ? "+" : "-") + v.note, std::to_string(v.examples.size())};
  for (const Example& e : v.examples) {
    lines.push_back(e.text);
    lines.push_back(std::to_string(e.marks.size()));
    for (const Mark& m : e.marks) {
      lines.push_back(std::to_string(m.position) + " " + std::to_string(m.modifier));
      lines.push_back(std::string(1, m.character) + " " + m.tail);
    }
  }
  return Lines(lines);
}

std::string SourceText(const std::vector<Variant>& variants) {
  std::string text;
  for (const Variant& v : variants) text += VariantText(v);
  return text;
}

std::string Progress(const Variant& v) {
  std::string text = Join({"Вариант "_cp866, std::to_string(v.number), "\r\n"});
  for (std::size_t i = 1; i <= v.examples.size(); ++i) {
    // A bare CR follows each example's number, so on a terminal the next one is written over it.
    // No line feed comes after the last.
    text += Join({"Пример "_cp866, std::to_string(i), "\r"});
  }
  return text;
}

// Lowest byte first: Le(6960, 2) gives the bytes 30 1B in hex. Bits above `width` bytes are
// dropped, so the caller picks a width that holds the value.
std::string Le(std::int64_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}
// The length is a single byte, so the text must be no longer than 255 bytes for the count to be
// true.
std::string Counted(const std::string& text) {
  return static_cast<char>(text.size()) + text;
}

// One byte for the number of marks, then eight bytes for each. The mark of kSeven gives 01, 02 01
// 'x' 00, then 'y' and three spaces: nine bytes. As RecordBytes wraps this in Counted, 31 marks
// (249 bytes) are the most that fit.
std::string MarksBytes(const std::vector<Mark>& marks) {
  std::string bytes(1, static_cast<char>(marks.size()));
  for (const Mark& m : marks) {
    // Exactly four bytes whatever the tail: "y" is filled up with three spaces, an empty tail
    // becomes four spaces, and a longer one is cut.
    std::string tail = (m.tail + "    ").substr(0, 4);
    // The record counts positions from 1, while Mark and the source text count from 0: position 15
    // is stored as 16.
    bytes += Join({std::string{static_cast<char>(m.position + 1), static_cast<char>(m.modifier),
                               m.character, '\0'},
                   tail});
  }
  return bytes;
}

// A `graded_byte` of 0 or more is written in place of the variant's own flag, so a test can make a
// record with any value there; a negative one means the flag itself, 1 or 0. The record of kSeven
// comes to 28 bytes.
std::string RecordBytes(const Variant& v, int graded_byte) {
  std::size_t count = v.examples.size();
  // Room starts at 10 examples and grows by fives: 10 gives 10, 11 to 15 give 15, 16 gives 20. The
  // division must drop its remainder before the multiplication.
  std::size_t capacity = count <= 10 ? 10 : 10 + (count - 6) / 5 * 5;
  std::string bytes = Le(6960, 2) + Le(static_cast<std::int64_t>(count), 2) +
                      Le(static_cast<std::int64_t>(capacity), 2) + Le(5, 2);
  for (const Example& e : v.examples) bytes += Counted(e.text) + Counted(MarksBytes(e.marks));
  bytes += static_cast<char>(graded_byte >= 0 ? graded_byte : v.graded);
  return bytes + Le(v.number, 2) + Counted(v.note);
}

// ---- The library file ----

LibraryImage& LibraryImage::Put(const std::string& key, const std::string& record) {
  // The new record starts where the index stood and writes over it, so the image is a whole
  // library again only after Close. When a key is replaced, its old record stays in the bytes with
  // no entry pointing to it.
  Overwrite(index_offset_, record);
  // Only a new key can need more room; replacing one leaves the capacity alone. This has to be
  // asked before the entry is stored, or the key would already be found.
  if (!entries_.contains(key) && entries_.size() == static_cast<std::size_t>(capacity_)) {
    capacity_ = static_cast<std::int16_t>(std::min(capacity_ + 8, 16380));
  }
  entries_[key] = {index_offset_, static_cast<std::int32_t>(record.size())};
  index_offset_ += static_cast<std::int32_t>(record.size());
  modified_ = true;
  return *this;
}

LibraryImage& LibraryImage::Delete(const std::string& key) {
  // The erase stands first so that it runs even when the image is already modified; the other way
  // round, `||` would skip it. Only the entry goes: the record's bytes stay until Packed, and an
  // unknown key changes nothing.
  modified_ = entries_.erase(key) > 0 || modified_;
  return *this;
}

LibraryImage& LibraryImage::Close() {
  // An image with no change since the last Close keeps its bytes exactly.
  if (!modified_) return *this;
  std::string index =
      Le(static_cast<std::int64_t>(entries_.size()), 2) + Le(capacity_, 2) + Le(8, 2);
  for (const auto& [key, entry] : entries_) {
    index += Le(entry.position, 4) + Le(entry.size, 4) + Counted(key);
  }
  index += '\0';
  std::int32_t data_length = index_offset_ + static_cast<std::int32_t>(index.size());
  // Overwrite does not shorten the image, so an index smaller than the last one leaves old bytes
  // after the trailer: deleting "Var7" makes the index 13 bytes shorter. `index_offset_` stays
  // where it is, and the next Put writes over this index.
  Overwrite(index_offset_, index + "FBBL" + Le(data_length + 8, 4));
  // The header fills the first 12 bytes. Its length covers the header, records and index; the
  // trailer's is 8 more, counting the trailer as well.
  Overwrite(0, "FBPR" + Le(data_length, 4) + Le(index_offset_, 4));
  modified_ = false;
  return *this;
}

LibraryImage LibraryImage::Packed() const {
  LibraryImage packed;
  packed.capacity_ = capacity_;
  // With no entries there is no Put to mark the image as changed, and Close would then write
  // neither header nor index.
  packed.modified_ = true;
  // Only records that still have an entry are copied, so replaced and deleted ones drop out. This
  // image itself is not changed.
  for (const auto& [key, entry] : entries_) {
    packed.Put(key, bytes_.substr(static_cast<std::size_t>(entry.position),
                                  static_cast<std::size_t>(entry.size)));
  }
  return packed.Close();
}

// The key must be in the library. Put writes the record at once, so this works before Close too.
std::string LibraryImage::Record(const std::string& key) const {
  const Entry& entry = entries_.at(key);
  return bytes_.substr(static_cast<std::size_t>(entry.position),
                       static_cast<std::size_t>(entry.size));
}

void LibraryImage::Overwrite(std::int32_t at, const std::string& bytes) {
  auto end = static_cast<std::size_t>(at) + bytes.size();
  // Growing first makes the replaced range lie wholly inside the image, so the replacement keeps
  // its size and whatever follows the range.
  if (bytes_.size() < end) bytes_.resize(end, '\0');
  bytes_.replace(static_cast<std::size_t>(at), bytes.size(), bytes);
}

LibraryImage LibraryOf(const std::vector<Variant>& variants) {
  LibraryImage image;
  for (const Variant& v : variants) image.Put(v);
  return image.Close();
}

// ---- Variants to work with ----

const Variant kSeven{7, true, "ab", {{"Cat", {{1, 1, 'x', "y"}}}}};

// Positions count letters from 0, one byte each in CP866: in the first example letter 15 is the
// wrong "и" of "сидила", to be corrected to "е". For the same reason `[0]` takes a whole letter.
const Variant kOne{
    1,
    true,
    Str("Безударные гласные"_cp866),
    {{Str("Серая мышка сидила в норке."_cp866), {{15, 0, "е"_cp866[0], ""}}},
     {Str("По дароге шли рибята."_cp866),
      {{4, 1, "о"_cp866[0], Str("дор"_cp866)}, {15, 2, "е"_cp866[0], Str("ре"_cp866)}}}}};

// Ungraded and with an empty note, so the line after its heading is a lone "-".
const Variant kTwo{
    2,
    false,
    "",
    {{Str("Ранним утрам рибята пошли в лес."_cp866),
      {{10, 0, "о"_cp866[0], Str("утро"_cp866)}, {14, 3, "е"_cp866[0], Str("р"_cp866)}}}}};

const Variant kTen{10, true, Str("Повторение"_cp866), {}};

// ---- A directory to run kelvor in ----

RunResult Workdir::Run(const std::vector<std::string>& arguments, const std::string& input,
                       const std::vector<std::string>& environment) const {
  testsupport::RunOptions options;
  options.directory = dir_.path();
  options.input = input;
  options.environment = environment;
  return testsupport::RunKelvor(arguments, options);
}

std::vector<std::string> Workdir::Traced(const std::vector<std::string>& arguments,
                                         const std::string& input) const {
  // The command is really carried out here, with its calls written to the trace, so its changes
  // stay in the directory; callers that run it again must first restore the start.
  faultinject::FaultSettings counting;
  counting.trace = Path("trace.txt");
  std::remove(counting.trace.c_str());
  Run(arguments, input, faultinject::FaultEnvironment(counting));
  std::vector<std::string> trace = faultinject::ReadTrace(counting.trace);
  std::remove(counting.trace.c_str());
  return trace;
}

RunResult Workdir::KilledBeforeLastWrite(const std::vector<std::string>& arguments,
                                         const std::string& file,
                                         const std::function<void()>& prepare) const {
  prepare();
  // The first run goes to its end just to find the number of the call to stop at. The second
  // `prepare` undoes its changes, so that the killed run makes the same calls in the same order.
  const faultinject::FaultSettings kill = faultinject::KillBeforeLastWrite(Traced(arguments), file);
  EXPECT_GT(kill.at, 0) << file;
  prepare();
  return Run(arguments, "", faultinject::FaultEnvironment(kill));
}

// ---- Ends of a run that waits at the terminal ----

Ending Keys(const char* keys, int exit_code) {
  // The lambda keeps the pointer, not a copy of the text, so `keys` must outlive the Ending, as a
  // string literal does.
  return {keys, [keys](testsupport::PtySession& s) { s.Type(keys); }, exit_code};
}

Ending Signal(const char* what, int signal_number) {
  return {what, [signal_number](testsupport::PtySession& s) { s.Signal(signal_number); }, 255};
}

// Ctrl-C typed at the terminal and three signals sent to the program, all expected to end it with
// exit code 255.
const std::vector<Ending> kBreaks = {Keys("\x03", 255), Signal("SIGINT", SIGINT),
                                     Signal("SIGTERM", SIGTERM), Signal("SIGHUP", SIGHUP)};

// ---- Runs with a failing system call ----

std::vector<CallFailure> WriteFailures(const std::string& name) {
  return {{{"write", name}, "enospc"}, {{"write", name}, "eio"}, {{"fsync", name}, "eio"}};
}

namespace {

// The run again from the start that `prepare` makes, its call `at` failing.
RunResult RunWithCallFailing(const Workdir& work, const std::function<void()>& prepare,
                             const std::vector<std::string>& arguments, long at,
                             const std::string& mode, const std::string& input) {
  faultinject::FaultSettings failing;
  failing.mode = mode;
  // The number comes from a traced run, so it fits only the same arguments and input from the same
  // start.
  failing.at = at;
  prepare();
  return work.Run(arguments, input, faultinject::FaultEnvironment(failing));
}

}  // namespace

RunResult RunFailing(const Workdir& work, const std::function<void()>& prepare,
                     const std::vector<std::string>& arguments, const FailingCall& call,
                     const std::string& mode, const std::string& input) {
  prepare();
  long at = faultinject::FirstCallOn(work.Traced(arguments, input), call.call, call.name);
  // A call that does not occur in the trace fails the test here, as otherwise a run with no
  // failure in it could pass for one. ASSERT cannot be used in a function that returns a value.
  EXPECT_GT(at, 0) << call.call << " " << call.name;
  return RunWithCallFailing(work, prepare, arguments, at, mode, input);
}

RunResult RunFailing(const Workdir& work, const std::function<void()>& prepare,
                     const std::vector<std::string>& arguments,
                     const std::function<bool(const std::string&)>& picks, const std::string& mode,
                     const std::string& input) {
  prepare();
  long at = 0;
  for (const std::string& line : work.Traced(arguments, input)) {
    // The first line picked wins, since `at` is no longer 0 after it. A trace line starts with its
    // call's number, and stol stops at the first character after the digits.
    if (at == 0 && picks(line)) at = std::stol(line);
  }
  EXPECT_GT(at, 0) << "no call that the test picks";
  return RunWithCallFailing(work, prepare, arguments, at, mode, input);
}

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  // When one text is the beginning of the other, `at` equals the shorter one's size; substr allows
  // that and gives an empty piece.
  return ::testing::AssertionFailure()
         << actual.size() << " bytes, expected " << expected.size() << "; they part at " << at
         << ":\n actual   " << ShowHex(actual.substr(at, 32)) << "\n expected "
         << ShowHex(expected.substr(at, 32));
}

::testing::AssertionResult Ran(const RunResult& run, int code,
                               const std::vector<std::string>& lines) {
  // The banner is part of what is compared, so callers pass only the lines after it. The whole
  // output must match, not just contain them.
  std::string expected = Output(lines);
  if (run.exit_code == code && run.output == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "exit code " << run.exit_code << " (expected " << code << ")\n output   "
         << ShowHex(run.output) << "\n expected " << ShowHex(expected);
}

}  // namespace kelvor::e2e
