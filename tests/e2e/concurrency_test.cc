// Several runs of kelvor at once: on one library (add and add, add into a
// library that none of them found, add and delete, add and pack), on two
// libraries in one directory (pack and pack, which share the temporary
// file's name), and reading runs while an add waits at its question.
// However the runs interleave, they must end as if they had run one after
// the other, in one order or the other: the files hold exactly what that
// order gives, every library lists, and every run ends with the exit code
// it has in that order.
//
// The rounds of each pair are KELVOR_CONCURRENCY_ROUNDS (20 unless set);
// the figures of every pair are printed, and all but the rounds must be 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

#include "e2e/library_fixtures.h"
#include "support/background_run.h"

namespace kelvor::e2e {
namespace {

using testsupport::BackgroundRun;
using testsupport::PtyOptions;
using testsupport::PtySession;

int Rounds() {
  const char* text = std::getenv("KELVOR_CONCURRENCY_ROUNDS");
  int rounds = text != nullptr ? std::atoi(text) : 0;
  return rounds > 0 ? rounds : 20;
}

// Enough variants that the runs overlap for many of their calls.
constexpr int kVariantsPerAdd = 100;

// Variants from `first` on, each of two examples.
std::vector<Variant> Batch(std::uint16_t first) {
  std::vector<Variant> batch;
  for (int i = 0; i < kVariantsPerAdd; ++i) {
    const auto number = static_cast<std::uint16_t>(first + i);
    Example cat{Str("Кот сидел на окне."_cp866), {{1, 1, 'x', "ab"}, {4, 0, 'z', ""}}};
    Example dog{"A dog ran " + std::to_string(number) + ".", {{2, 3, 'q', "tail"}}};
    batch.push_back(Variant{number, i % 3 != 0, "batch " + std::to_string(first), {cat, dog}});
  }
  return batch;
}

LibraryImage Added(LibraryImage image, const std::vector<Variant>& variants) {
  for (const Variant& v : variants) image.Put(v);
  return image.Close();
}

LibraryImage Deleted(LibraryImage image, std::uint16_t number) {
  return image.Delete(Key(number)).Close();
}

// A library with dead records: variant 7 replaced, variant 1 deleted.
LibraryImage WithDeadRecords(std::string note) {
  Variant seven = kSeven;
  seven.note = std::move(note);
  return Deleted(Added(LibraryOf({kSeven, kOne, kTen}), {seven}), 1);
}

// The files a round leaves: name and bytes, or none for a file that must
// not be there.
using Files = std::map<std::string, std::optional<std::string>>;

struct Run {
  std::vector<std::string> arguments;
  std::string input;  // the answers
};

// Runs that go at once, where they start, and what each order of them leaves.
struct Pair {
  std::string name;
  Files start;
  std::vector<Run> runs;
  std::vector<Files> orders;           // the files after each order of the runs
  std::vector<std::string> libraries;  // each must list afterwards
};

// What the rounds of a pair found.
struct Figures {
  int rounds = 0;
  int lost_updates = 0;   // files neither order gives
  int unreadable = 0;     // a library that does not list
  int silent_losses = 0;  // such files while every run ended with exit code 0
  int failed_runs = 0;    // a run that did not end with exit code 0
  int waited = 0;         // rounds in which a run waited for another (not checked)

  std::string Summary(const std::string& name) const {
    return "concurrency " + name + ": " + std::to_string(rounds) + " rounds, " +
           std::to_string(lost_updates) + " lost updates, " + std::to_string(unreadable) +
           " unreadable libraries, " + std::to_string(silent_losses) + " exit 0 without effect, " +
           std::to_string(failed_runs) + " failed runs (" + std::to_string(waited) +
           " rounds with a wait)";
  }
};

void Lay(const Workdir& work, const Files& files) {
  for (const auto& [name, bytes] : files) {
    if (bytes) {
      work.Write(name, *bytes);
    } else {
      std::remove(work.Path(name).c_str());
    }
  }
}

bool Holds(const Workdir& work, const Files& files) {
  for (const auto& [name, bytes] : files) {
    if (work.Exists(name) != bytes.has_value()) return false;
    if (bytes && work.Read(name) != *bytes) return false;
  }
  return true;
}

bool AnyOrder(const Workdir& work, const std::vector<Files>& orders) {
  for (const Files& files : orders) {
    if (Holds(work, files)) return true;
  }
  return false;
}

struct Ends {
  bool all_succeeded = true;
  bool one_waited = false;
};

// All runs start before any is waited for.
Ends RunAtOnce(const Workdir& work, const std::vector<Run>& runs) {
  std::vector<std::unique_ptr<BackgroundRun>> started;
  testsupport::RunOptions options;
  options.directory = work.path();
  for (const Run& run : runs) {
    options.input = run.input;
    started.push_back(std::make_unique<BackgroundRun>(run.arguments, options));
  }
  Ends ends;
  for (auto& run : started) {
    ends.all_succeeded = run->Wait().exit_code == 0 && ends.all_succeeded;
    ends.one_waited =
        ends.one_waited || run->Errors().find(" is in use, waiting") != std::string::npos;
  }
  return ends;
}

void PlayRound(const Pair& pair, Figures* figures) {
  Workdir work;
  Lay(work, pair.start);
  const Ends ends = RunAtOnce(work, pair.runs);
  const bool succeeded = ends.all_succeeded;
  const bool as_one_order = AnyOrder(work, pair.orders);
  figures->rounds += 1;
  figures->waited += ends.one_waited ? 1 : 0;
  figures->failed_runs += succeeded ? 0 : 1;
  figures->lost_updates += as_one_order ? 0 : 1;
  figures->silent_losses += !as_one_order && succeeded ? 1 : 0;
  for (const std::string& library : pair.libraries) {
    if (work.Run({"l", library}).exit_code != 0) figures->unreadable += 1;
  }
}

Figures Play(const Pair& pair) {
  Figures figures;
  for (int round = 0; round < Rounds(); ++round) PlayRound(pair, &figures);
  std::cout << figures.Summary(pair.name) << "\n";
  return figures;
}

// ---- The pairs ----

const std::string kLibrary = "LIB.VAR";

Run AddRun(const std::string& source, const std::string& input = "") {
  return {{"a", kLibrary, source}, input};
}

Files Sources() {
  return {{"one.txt", SourceText(Batch(1000))}, {"two.txt", SourceText(Batch(2000))}};
}

Files With(Files files, const Files& more) {
  for (const auto& entry : more) files[entry.first] = entry.second;
  return files;
}

Pair AddAndAdd() {
  const LibraryImage base = LibraryOf({kSeven});
  const LibraryImage one = Added(base, Batch(1000)), two = Added(base, Batch(2000));
  return {"add_add",
          With(Sources(), {{kLibrary, base.Bytes()}}),
          {AddRun("one.txt"), AddRun("two.txt")},
          {{{kLibrary, Added(one, Batch(2000)).Bytes()}},
           {{kLibrary, Added(two, Batch(1000)).Bytes()}}},
          {kLibrary}};
}

// Both runs find no library and agree to create it.
Pair AddAndAddCreating() {
  const LibraryImage one = Added({}, Batch(1000)), two = Added({}, Batch(2000));
  return {"add_add_creating",
          Sources(),
          {AddRun("one.txt", "y"), AddRun("two.txt", "y")},
          {{{kLibrary, Added(one, Batch(2000)).Bytes()}},
           {{kLibrary, Added(two, Batch(1000)).Bytes()}}},
          {kLibrary}};
}

Pair AddAndDelete() {
  const LibraryImage base = LibraryOf({kSeven, kOne});
  return {"add_delete",
          With(Sources(), {{kLibrary, base.Bytes()}}),
          {AddRun("one.txt"), {{"d", kLibrary, "7"}, ""}},
          {{{kLibrary, Deleted(Added(base, Batch(1000)), 7).Bytes()}},
           {{kLibrary, Added(Deleted(base, 7), Batch(1000)).Bytes()}}},
          {kLibrary}};
}

Pair AddAndPack() {
  const LibraryImage base = WithDeadRecords("changed");
  const LibraryImage added = Added(base, Batch(1000));
  return {"add_pack",
          With(Sources(), {{kLibrary, base.Bytes()}}),
          {AddRun("one.txt"), {{"p", kLibrary}, ""}},
          {{{kLibrary, added.Packed().Bytes()}, {"LIB.BAK", added.Bytes()}, {"libtemp.kvx", {}}},
           {{kLibrary, Added(base.Packed(), Batch(1000)).Bytes()},
            {"LIB.BAK", base.Bytes()},
            {"libtemp.kvx", {}}}},
          {kLibrary}};
}

// Two libraries of one directory, each with records to drop; the packs
// come to the same end in either order.
Pair PackAndPack() {
  const LibraryImage first = Added(WithDeadRecords("first"), Batch(1000));
  const LibraryImage second = Added(WithDeadRecords("second"), Batch(2000));
  const Files packed = {{"ONE.VAR", first.Packed().Bytes()},
                        {"ONE.BAK", first.Bytes()},
                        {"TWO.VAR", second.Packed().Bytes()},
                        {"TWO.BAK", second.Bytes()},
                        {"libtemp.kvx", {}}};
  return {"pack_pack",
          {{"ONE.VAR", first.Bytes()}, {"TWO.VAR", second.Bytes()}},
          {{{"p", "ONE.VAR"}, ""}, {{"p", "TWO.VAR"}, ""}},
          {packed},
          {"ONE.VAR", "TWO.VAR"}};
}

// A pair is made when its test runs: it is built from the fixtures' variants.
struct PairMaker {
  const char* name;
  Pair (*make)();
};

// Test names and failure messages show a pair by its name.
void PrintTo(const PairMaker& maker, std::ostream* out) {
  *out << maker.name;
}

class ConcurrencyTest : public ::testing::TestWithParam<PairMaker> {};

TEST_P(ConcurrencyTest, RunsAtOnceEndAsIfOneRanAfterTheOther) {
  const Pair pair = GetParam().make();
  const Figures figures = Play(pair);
  ::testing::Test::RecordProperty("rounds", figures.rounds);
  EXPECT_EQ(figures.rounds, Rounds());
  EXPECT_EQ(figures.lost_updates, 0) << figures.Summary(pair.name);
  EXPECT_EQ(figures.unreadable, 0) << figures.Summary(pair.name);
  EXPECT_EQ(figures.silent_losses, 0) << figures.Summary(pair.name);
  EXPECT_EQ(figures.failed_runs, 0) << figures.Summary(pair.name);
}

INSTANTIATE_TEST_SUITE_P(Pairs, ConcurrencyTest,
                         ::testing::Values(PairMaker{"add_add", AddAndAdd},
                                           PairMaker{"add_add_creating", AddAndAddCreating},
                                           PairMaker{"add_delete", AddAndDelete},
                                           PairMaker{"add_pack", AddAndPack},
                                           PairMaker{"pack_pack", PackAndPack}),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- Runs that wait for an add at its question ----

const std::string kWaiting = "kelvor: LIB.VAR is in use, waiting\n";

class WaitingTest : public ::testing::Test {
 protected:
  // An add of variants 1, 7 (already there, changed) and 10, at the
  // question whether to replace variant 7.
  std::unique_ptr<PtySession> AddAtTheQuestion() {
    work_.Write(kLibrary, LibraryOf({kSeven}).Bytes());
    Variant changed = kSeven;
    changed.note = "changed";
    work_.Write("src.txt", SourceText({kOne, changed, kTen}));
    PtyOptions options;
    options.directory = work_.path();
    auto add =
        std::make_unique<PtySession>(std::vector<std::string>{"a", kLibrary, "src.txt"}, options);
    EXPECT_TRUE(add->WaitFor(say::ReplaceQuestion(7)));
    EXPECT_TRUE(add->WaitForKeyMode());
    return add;
  }
  std::unique_ptr<BackgroundRun> Start(const std::vector<std::string>& arguments) {
    testsupport::RunOptions options;
    options.directory = work_.path();
    return std::make_unique<BackgroundRun>(arguments, options);
  }
  Workdir work_;
};

// A reading run waits until the add is done, and then reads what the add
// stored, exactly as a run started after it; the add's journal, live all
// the while, is never rolled back.
TEST_F(WaitingTest, AReadingRunWaitsForTheAddAndReadsWhatItStored) {
  struct Reader {
    std::vector<std::string> arguments;
    std::string written;  // the file it writes, or none
  };
  const Reader readers[] = {{{"l", kLibrary}, ""}, {{"e", kLibrary, "7"}, "Var7.txt"}};
  for (int round = 0; round < Rounds(); ++round) {
    for (const Reader& reader : readers) {
      SCOPED_TRACE(reader.arguments[0] + " round " + std::to_string(round));
      auto add = AddAtTheQuestion();
      auto read = Start(reader.arguments);
      ASSERT_TRUE(read->WaitForError(kWaiting)) << read->Errors();
      EXPECT_TRUE(work_.Exists("LIB.VAR-journal"));
      add->Type("y");
      EXPECT_EQ(add->Wait(), 0) << ShowHex(add->Screen());
      const RunResult concurrent = read->Wait();
      const std::string written = reader.written.empty() ? "" : work_.Read(reader.written);
      EXPECT_EQ(read->Errors(), kWaiting);
      const RunResult after = work_.Run(reader.arguments);
      EXPECT_EQ(concurrent.exit_code, 0);
      EXPECT_EQ(concurrent.output, after.output);
      if (!reader.written.empty()) {
        EXPECT_EQ(written, work_.Read(reader.written));
      }
      Variant changed = kSeven;
      changed.note = "changed";
      EXPECT_TRUE(
          SameBytes(work_.Read(kLibrary), LibraryOf({kSeven, kOne, changed, kTen}).Bytes()));
    }
  }
}

// Reading runs go together: while a list waits at its pause, another list
// reads the library at once; an add waits for both to end.
TEST_F(WaitingTest, ReadingRunsGoTogetherAndAChangeWaitsForThem) {
  std::vector<Variant> many;
  for (int i = 0; i < 21; ++i) many.push_back({std::uint16_t(100 + i), true, "n", {}});
  work_.Write(kLibrary, LibraryOf(many).Bytes());
  work_.Write("src.txt", SourceText({kOne}));
  PtyOptions options;
  options.directory = work_.path();
  PtySession paused({"l", kLibrary}, options);
  ASSERT_TRUE(paused.WaitFor("119     +    n\r\n"));
  ASSERT_TRUE(paused.WaitForKeyMode());
  auto other = Start({"l", kLibrary});
  const RunResult listed = other->Wait();
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(other->Errors(), "");
  auto add = Start({"a", kLibrary, "src.txt"});
  ASSERT_TRUE(add->WaitForError(kWaiting)) << add->Errors();
  paused.Type("\r");
  EXPECT_EQ(paused.Wait(), 0);
  EXPECT_EQ(add->Wait().exit_code, 0);
  EXPECT_TRUE(SameBytes(work_.Read(kLibrary), Added(LibraryOf(many), {kOne}).Bytes()));
}

// A break ends a run's wait with exit code 255, having changed nothing;
// the run it waited for goes on as if it had been alone.
TEST_F(WaitingTest, ABreakEndsTheWait) {
  for (const Ending& ending : kBreaks) {
    SCOPED_TRACE(ShowHex(ending.what));
    auto add = AddAtTheQuestion();
    work_.Write("more.txt", SourceText({kTwo}));
    PtyOptions options;
    options.directory = work_.path();
    PtySession waiting({"a", kLibrary, "more.txt"}, options);
    ASSERT_TRUE(waiting.WaitFor("kelvor: LIB.VAR is in use, waiting"));
    ending.act(waiting);
    EXPECT_EQ(waiting.Wait(), 255) << ShowHex(waiting.Screen());
    add->Type("n");
    EXPECT_EQ(add->Wait(), 0);
    EXPECT_TRUE(SameBytes(work_.Read(kLibrary), LibraryOf({kSeven, kOne, kTen}).Bytes()));
    EXPECT_FALSE(work_.Exists("LIB.VAR-journal"));
  }
}

}  // namespace
}  // namespace kelvor::e2e
