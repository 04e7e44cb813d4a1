// What the end-to-end tests of the commands share: the texts the program
// writes, variants written out as source text and as library records, a
// model of the library file that says what its bytes must be after each
// command, and a working directory in which kelvor runs.
//
// The constants here are defined in library_fixtures.cc: a test file must
// not build a value at namespace scope from them, as the order in which
// the files' constants are made is not fixed; inside a function any may
// be used.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "faultinject/faults.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "textutil/cp866.h"

namespace kelvor::e2e {

using testsupport::ReadFile;
using testsupport::RunResult;
using testsupport::ShowHex;
using testsupport::WriteFile;
using textutil::operator""_cp866;

std::string Join(std::initializer_list<std::string_view> parts);

std::string Str(std::string_view text);

// Lines of text, each ended by CR LF.
std::string Lines(const std::vector<std::string>& lines);

// What the Linux face of a UTF-8 locale writes where the DOS face writes
// `dos`: its CP866 text in UTF-8, each CR LF an LF.
std::string Utf8Face(std::string_view dos);

// The UTF-8 form of a CP866 text, made by the C library's own converter,
// not by the program's.
std::string Cp866ToUtf8ByLibc(const std::string& cp866);

// The text with each CR LF replaced by `end`.
std::string WithLineEnds(const std::string& text, const std::string& end);

// ---- What the program writes ----

namespace say {

extern const std::string kBanner;

std::string Opening(std::string_view name);
std::string Creating(std::string_view name);
std::string NotFound(std::string_view name);
std::string CreateQuestion(std::string_view name);
std::string FileError(std::string_view name);
std::string AddHeading(std::string_view name);
std::string ReplaceQuestion(int number);
std::string LineError(int line, std::string_view message);
std::string Deleted(std::string_view argument);
std::string NoSuchVariant(std::string_view key);
std::string NotInLibrary(std::string_view argument);
std::string PackHeading(std::string_view name);
extern const std::string kNoNumber;
extern const std::string kRefused;
extern const std::string kTempError;
extern const std::string kDone;
extern const std::string kColumns;

// The opening lines of the list, up to its first column header.
std::vector<std::string> ListStart(std::string_view name, int count);

}  // namespace say

// The whole standard output of a run: the banner, then these lines. An
// entry that already ends in CR or LF (progress lines) gets no line end.
std::string Output(const std::vector<std::string>& lines);

// These lines followed by more.
std::vector<std::string> Rows(std::vector<std::string> lines, const std::vector<std::string>& more);

// The lines as the program writes them: each cut to 255 characters.
std::vector<std::string> Cut(const std::vector<std::string>& lines);

// ---- Variants ----

struct Mark {
  int position;  // from 0, as the source text gives it
  int modifier;
  char character;
  std::string tail;  // at most four characters
};

struct Example {
  std::string text;
  std::vector<Mark> marks;
};

struct Variant {
  std::uint16_t number;
  bool graded;
  std::string note;
  std::vector<Example> examples;
};

std::string Key(std::uint16_t number);

// The variant as export writes it; add reads the same text back.
std::string VariantText(const Variant& v);

std::string SourceText(const std::vector<Variant>& variants);

// The progress lines that add writes while it reads the variant.
std::string Progress(const Variant& v);

// Little-endian numbers and length-prefixed strings.
std::string Le(std::int64_t value, int width);
std::string Counted(const std::string& text);

std::string MarksBytes(const std::vector<Mark>& marks);

// The record of a variant: type id 6960 and its body. The examples' table
// starts with room for 10 and grows by 5. A `graded_byte` of 0 or more is
// stored in place of the variant's own grade.
std::string RecordBytes(const Variant& v, int graded_byte = -1);

// ---- The library file ----

// A library file changed as the program changes it: records are written at
// the end of the record data, and closing writes the index, the back link
// and the header; the file never gets shorter. The index grows by 8 slots
// at a time, up to the 16380 it can hold.
class LibraryImage {
 public:
  LibraryImage& Put(const std::string& key, const std::string& record);
  LibraryImage& Put(const Variant& v) { return Put(Key(v.number), RecordBytes(v)); }
  LibraryImage& Delete(const std::string& key);
  // Closing the library: writes what changed.
  LibraryImage& Close();
  // The library packed into a new file: the live records in key order.
  LibraryImage Packed() const;
  // The record stored under the key.
  std::string Record(const std::string& key) const;
  const std::string& Bytes() const { return bytes_; }

 private:
  struct Entry {
    std::int32_t position;
    std::int32_t size;
  };
  void Overwrite(std::int32_t at, const std::string& bytes);

  std::string bytes_;
  std::map<std::string, Entry> entries_;  // in the key order of the index
  std::int32_t index_offset_ = 12;
  std::int16_t capacity_ = 0;
  bool modified_ = false;
};

// The library that adding these variants to a new file gives.
LibraryImage LibraryOf(const std::vector<Variant>& variants);

// ---- Variants to work with ----

// Variant 7 of the worked example: graded, note "ab", one example.
extern const Variant kSeven;
// Variant 1: graded, two examples with Cyrillic text and marks.
extern const Variant kOne;
// Variant 2: not graded, no note, one example of two marks.
extern const Variant kTwo;
// Variant 10: graded, a note and no example.
extern const Variant kTen;

// ---- A directory to run kelvor in ----

class Workdir {
 public:
  // Runs kelvor here; `input` is the standard input (the answers).
  RunResult Run(const std::vector<std::string>& arguments, const std::string& input = "",
                const std::vector<std::string>& environment = {}) const;
  std::string Path(const std::string& name) const { return dir_ / name; }
  const std::string& path() const { return dir_.path(); }
  std::string Read(const std::string& name) const { return ReadFile(Path(name)); }
  void Write(const std::string& name, const std::string& bytes) const {
    WriteFile(Path(name), bytes);
  }
  bool Exists(const std::string& name) const { return testsupport::FileExists(Path(name)); }
  // Runs kelvor here as Run does, with its calls traced: the trace's lines
  // ("<number> <call> <arguments>").
  std::vector<std::string> Traced(const std::vector<std::string>& arguments,
                                  const std::string& input = "") const;
  // Runs kelvor here with `arguments` killed just before its last write
  // into `file`, as a trace of a whole run finds it; `prepare` sets the
  // directory up before each of the two runs. An update cut there leaves
  // its journal hot. Gives the killed run.
  RunResult KilledBeforeLastWrite(const std::vector<std::string>& arguments,
                                  const std::string& file,
                                  const std::function<void()>& prepare) const;

 private:
  testsupport::TempDir dir_;
};

// ---- Ends of a run that waits at the terminal ----

// How a run that waits for a key at the terminal is ended, and the exit
// code that gives.
struct Ending {
  const char* what;
  std::function<void(testsupport::PtySession&)> act;
  int exit_code;
};

// Typing `keys`.
Ending Keys(const char* keys, int exit_code);
// Sending the signal, which ends the run with exit code 255.
Ending Signal(const char* what, int signal_number);

// The breaks, each of which ends the run with exit code 255: Ctrl-C typed,
// SIGINT, SIGTERM and SIGHUP.
extern const std::vector<Ending> kBreaks;

// ---- Runs with a failing system call ----

// The call of a run to make fail: the first call named `call` (write,
// fsync, rename, renameat2, link, unlink) on the file `name`.
struct FailingCall {
  std::string call;
  std::string name;
};

// A failing call and how it fails: enospc or eio.
struct CallFailure {
  FailingCall call;
  std::string mode;
};

// The ways writing the file `name` out fails: a write finds the disk full,
// a write fails, the sync after the writes fails.
std::vector<CallFailure> WriteFailures(const std::string& name);

// Runs kelvor twice from the same start that `prepare` makes: once to find
// the call, once with that call failing with `mode` (enospc or eio).
RunResult RunFailing(const Workdir& work, const std::function<void()>& prepare,
                     const std::vector<std::string>& arguments, const FailingCall& call,
                     const std::string& mode = "enospc", const std::string& input = "");
// The same with the first call whose trace line `picks` finds.
RunResult RunFailing(const Workdir& work, const std::function<void()>& prepare,
                     const std::vector<std::string>& arguments,
                     const std::function<bool(const std::string&)>& picks,
                     const std::string& mode = "enospc", const std::string& input = "");

// The same bytes; otherwise where they part, without showing them all.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

// The run ended with `code` and wrote the banner and exactly these lines.
::testing::AssertionResult Ran(const RunResult& run, int code,
                               const std::vector<std::string>& lines);

}  // namespace kelvor::e2e
