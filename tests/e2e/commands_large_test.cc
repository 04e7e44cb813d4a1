// A library of 16380 variants, the most its index holds, through every
// command; the 16381st variant is the fatal stop 214.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "e2e/library_fixtures.h"
#include "e2e/repair_fixtures.h"
#include "support/run_program.h"
#include "support/sanitizer.h"

namespace kelvor::e2e {
namespace {

constexpr int kMostVariants = 16380;

// Variant i has one example with one error.
Variant Numbered(int i) {
  return {static_cast<std::uint16_t>(i),
          i % 3 == 0,
          "note " + std::to_string(i),
          {{"Sentence " + std::to_string(i) + ".", {{i % 9, i % 4, 'z', "t"}}}}};
}

std::string Row(const Variant& v) {
  std::string number = std::to_string(v.number);
  if (number.size() < 3) number.insert(0, 3 - number.size(), ' ');
  return number + "     " + (v.graded ? "+" : "-") + "    " + v.note;
}

class LargeLibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!variants_.empty()) return;
    for (int i = 1; i <= kMostVariants; ++i) variants_.push_back(Numbered(i));
    full_ = LibraryOf(variants_);
  }
  void SetUp() override { work_.Write("LIB.VAR", full_.Bytes()); }

  static inline std::vector<Variant> variants_;
  static inline LibraryImage full_;
  Workdir work_;
};

TEST_F(LargeLibraryTest, AddAllFromOneText) {
  std::remove(work_.Path("LIB.VAR").c_str());
  work_.Write("all.txt", SourceText(variants_));
  RunResult run = work_.Run({"a", "LIB.VAR", "all.txt"}, "y");
  std::vector<std::string> lines{say::AddHeading("LIB.VAR"), say::CreateQuestion("LIB.VAR") + "y",
                                 say::Creating("LIB.VAR")};
  for (const Variant& v : variants_) lines.push_back(Progress(v));
  EXPECT_TRUE(Ran(run, 0, lines));
  EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), full_.Bytes()));
}

TEST_F(LargeLibraryTest, ListWithItsHeaderEveryTwentyRows) {
  std::map<std::string, const Variant*> by_key;
  for (const Variant& v : variants_) by_key[Key(v.number)] = &v;
  std::vector<std::string> lines = say::ListStart("LIB.VAR", kMostVariants);
  int row = 0;
  for (const auto& [key, v] : by_key) {
    lines.push_back(Row(*v));
    if (++row % 20 == 0) lines.insert(lines.end(), {"", say::kColumns});
  }
  EXPECT_TRUE(Ran(work_.Run({"l", "LIB.VAR"}, std::string(kMostVariants / 20, '\r')), 0, lines));
}

// The list needs little address space: under a limit of 12000 KiB, and of
// 20000, it lists the whole library as it does without one.
#ifndef KELVOR_ADDRESS_SANITIZER
TEST_F(LargeLibraryTest, ListUnderAnAddressSpaceLimit) {
  const std::string pauses(kMostVariants / 20, '\r');
  const RunResult free_run = work_.Run({"l", "LIB.VAR"}, pauses);
  ASSERT_EQ(0, free_run.exit_code);
  for (const char* kib : {"12000", "20000"}) {
    SCOPED_TRACE(kib);
    testsupport::RunOptions options;
    options.directory = work_.path();
    options.input = pauses;
    options.program = "/bin/sh";
    const RunResult limited = testsupport::RunKelvor(
        {"-c", "ulimit -v \"$0\" && exec \"$1\" l LIB.VAR", kib, testsupport::KelvorPath()},
        options);
    const std::size_t shown = std::min<std::size_t>(limited.output.size(), 200);
    EXPECT_EQ(0, limited.exit_code) << limited.output.substr(limited.output.size() - shown);
    EXPECT_TRUE(limited.output == free_run.output);
  }
}
#endif

TEST_F(LargeLibraryTest, ExportDeleteAndPack) {
  for (int number : {1, 8191, kMostVariants}) {
    const std::string argument = std::to_string(number);
    EXPECT_TRUE(Ran(work_.Run({"e", "LIB.VAR", argument}), 0, {say::Opening("LIB.VAR")}));
    EXPECT_EQ(work_.Read("Var" + argument + ".txt"), VariantText(Numbered(number)));
  }
  EXPECT_TRUE(
      Ran(work_.Run({"d", "LIB.VAR", "8191"}), 0, {say::Opening("LIB.VAR"), say::Deleted("8191")}));
  LibraryImage expected = full_;
  expected.Delete(Key(8191)).Close();
  EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), expected.Bytes()));
  EXPECT_TRUE(Ran(work_.Run({"p", "LIB.VAR"}), 0,
                  {say::PackHeading("LIB.VAR"), say::Opening("LIB.VAR"), say::kDone}));
  EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), expected.Packed().Bytes()));
  EXPECT_TRUE(SameBytes(work_.Read("LIB.BAK"), expected.Bytes()));
}

#ifndef KELVOR_ADDRESS_SANITIZER
// Variant i with three examples of long sentences and a long note: 16380
// of them make a library of many megabytes.
Variant Long(int i) {
  const std::string number = std::to_string(i);
  auto padded = [&](std::string text) { return text.append(200 - text.size(), 'x'); };
  Variant v{static_cast<std::uint16_t>(i), i % 2 == 0, padded("note " + number), {}};
  for (int k = 0; k < 3; ++k)
    v.examples.push_back({padded("Sentence " + number), {{k, 1, 'q', ""}}});
  return v;
}

// The check and the recovery read a library of 16380 long variants in
// little address space: under a limit of 12000 KiB they write what they
// write without one, and the recovery the same new library, of the
// library as it is, of one whose header is gone, which is searched, and
// of one whose first entry claims every record up to the index as its own.
TEST(LargeRecordsTest, CheckAndRecoverUnderAnAddressSpaceLimit) {
  std::vector<Variant> variants;
  for (int i = 1; i <= kMostVariants; ++i) variants.push_back(Long(i));
  const LibraryImage image = LibraryOf(variants);
  std::string headless = image.Bytes();
  ASSERT_GT(headless.size(), std::size_t{12} << 20);
  headless.replace(0, 4, "XXXX");
  std::string claiming = image.Bytes();
  const Layout layout = LayoutOf(claiming);
  const EntryAt& first = layout.Of(Key(1));
  Poke(claiming, first.at + 4, std::int64_t(layout.index_at) - first.position, 4);
  Workdir work;
  work.Write("LIB.VAR", image.Bytes());
  work.Write("HEADLESS.VAR", headless);
  work.Write("CLAIMING.VAR", claiming);
  auto limited = [&](const std::string& line) {
    testsupport::RunOptions options;
    options.directory = work.path();
    options.program = "/bin/sh";
    return testsupport::RunKelvor(
        {"-c", "ulimit -v 12000 && exec \"$0\" " + line, testsupport::KelvorPath()}, options);
  };
  std::map<std::string, std::string> made_of;
  const std::vector<std::vector<std::string>> runs = {{"c", "LIB.VAR"},
                                                      {"c", "HEADLESS.VAR"},
                                                      {"c", "CLAIMING.VAR"},
                                                      {"r", "LIB.VAR", "NEW.VAR"},
                                                      {"r", "HEADLESS.VAR", "NEW.VAR"},
                                                      {"r", "CLAIMING.VAR", "NEW.VAR"}};
  for (const std::vector<std::string>& arguments : runs) {
    std::string line;
    for (const std::string& argument : arguments) line += " " + argument;
    SCOPED_TRACE(line);
    const RunResult free_run = work.Run(arguments);
    const std::string made = work.Exists("NEW.VAR") ? work.Read("NEW.VAR") : "";
    std::remove(work.Path("NEW.VAR").c_str());
    const RunResult limited_run = limited(line);
    const std::size_t shown = std::min<std::size_t>(limited_run.output.size(), 200);
    EXPECT_EQ(free_run.exit_code, limited_run.exit_code)
        << limited_run.output.substr(limited_run.output.size() - shown);
    EXPECT_TRUE(limited_run.output == free_run.output);
    if (made.empty()) continue;
    EXPECT_TRUE(SameBytes(work.Read("NEW.VAR"), made));
    std::remove(work.Path("NEW.VAR").c_str());
    made_of[arguments[1]] = made;
  }
  EXPECT_TRUE(SameBytes(made_of["LIB.VAR"], image.Packed().Bytes()));
  // The search finds every record, those across the blocks it reads in
  // too: the new library differs from the one made through the index only
  // in its index's capacity and step.
  EXPECT_EQ(made_of["HEADLESS.VAR"].size(), made_of["LIB.VAR"].size());
  // Every record lies under the first's: nothing is saved.
  EXPECT_FALSE(made_of.contains("CLAIMING.VAR"));
}
#endif

TEST_F(LargeLibraryTest, TheNextVariantIsTheFatalStop214) {
  const Variant replaced{5, true, "replaced", {}}, extra{20000, false, "one too many", {}};
  work_.Write("more.txt", SourceText({replaced, extra}));
  RunResult run = work_.Run({"a", "LIB.VAR", "more.txt"}, "y");
  EXPECT_EQ(run.exit_code, 214);
  std::string start = Output({say::AddHeading("LIB.VAR"), say::Opening("LIB.VAR"),
                              Progress(replaced) + say::ReplaceQuestion(5) + "y", Progress(extra)});
  ASSERT_TRUE(run.output.starts_with(start)) << ShowHex(run.output);
  EXPECT_THAT(run.output.substr(start.size()),
              ::testing::MatchesRegex("Runtime error 214 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
  EXPECT_TRUE(SameBytes(work_.Read("LIB.VAR"), full_.Bytes()));
  EXPECT_FALSE(work_.Exists("LIB.VAR-journal"));
}

}  // namespace
}  // namespace kelvor::e2e
