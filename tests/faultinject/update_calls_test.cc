// The calls that change files, as the preload library sees them in front of
// the real program: how many syncs an update makes, what a failed one does,
// and how the console on a device that is no terminal is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "faultinject/faults.h"
#include "faultinject/kelvor_texts.h"
#include "faultinject/spawn.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "textutil/cp866.h"

namespace kelvor::faultinject {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using textutil::operator""_cp866;

constexpr int kVariants = 60;

std::string SourceText(int variants) {
  std::string text;
  for (int n = 1; n <= variants; ++n) {
    text += std::string("░░ Вариант "_cp866) + std::to_string(n) + " ░░\r\n+\r\n1\r\n" +
            std::string("Кот сидел на окне."_cp866) + "\r\n2\r\n0 1\r\nx abc\r\n3 0\r\n!\r\n";
  }
  return text;
}

class UpdateCallsTest : public ::testing::Test {
 protected:
  UpdateCallsTest() {
    WriteFile(dir_ / "src.txt", SourceText(kVariants));
    WriteFile(dir_ / "yes.txt", "y");
  }

  // Runs kelvor under the preload library with the standard output on
  // /dev/null (or on `output`).
  ProcessResult Run(const std::vector<std::string>& arguments, const FaultSettings& settings,
                    const std::string& output = "") {
    ProcessOptions options;
    options.directory = dir_.path();
    options.input_file = dir_ / "yes.txt";
    options.output_file = output;
    options.environment = FaultEnvironment(settings);
    return RunProcess(testsupport::KelvorPath(), arguments, options);
  }

  // The same, giving the trace of its calls.
  std::vector<std::string> Traced(const std::vector<std::string>& arguments,
                                  const std::string& output = "") {
    FaultSettings settings;
    settings.trace = dir_ / "trace.txt";
    const ProcessResult result = Run(arguments, settings, output);
    EXPECT_EQ(0, result.exit_code) << Describe(result);
    return ReadTrace(dir_ / "trace.txt");
  }

  static long CallsMatching(const std::vector<std::string>& trace, const std::string& part) {
    return std::count_if(trace.begin(), trace.end(), [&part](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  }

  TempDir dir_;
};

TEST_F(UpdateCallsTest, EachUpdateSyncsAsOftenAsItsJournalNeeds) {
  EXPECT_EQ(4, CallsMatching(Traced({"a", "LIB.VAR", "src.txt"}), " fsync "));
  EXPECT_EQ(4, CallsMatching(Traced({"a", "LIB.VAR", "src.txt"}), " fsync "));
  EXPECT_EQ(4, CallsMatching(Traced({"d", "LIB.VAR", "7"}), " fsync "));
  EXPECT_EQ(2, CallsMatching(Traced({"p", "LIB.VAR"}), " fsync "));
}

// The same output goes to a file and to /dev/null; on the device it is
// written in full buffers, not once for each progress text.
TEST_F(UpdateCallsTest, ConsoleOnANullDeviceIsWrittenInFullBuffers) {
  const std::string shown = dir_ / "shown.txt";
  Traced({"a", "FIRST.VAR", "src.txt"}, shown);
  const std::size_t bytes = ReadFile(shown).size();
  ASSERT_GT(bytes, 0u);
  const long writes = CallsMatching(Traced({"a", "LIB.VAR", "src.txt"}), " write fd 1 /dev/null");
  // Full buffers of 128 bytes, and the question, which goes out before
  // the answer is read.
  EXPECT_LE(writes, static_cast<long>(bytes / 128 + 2));
  EXPECT_LT(writes, kVariants);
}

// A list that no one watches goes out in large blocks, to a device or a
// file alike, not once for each row.
TEST_F(UpdateCallsTest, ListToANonTerminalIsWrittenInOneBlock) {
  Traced({"a", "LIB.VAR", "src.txt"});
  for (const std::string& output : {std::string(), dir_ / "list.txt"}) {
    SCOPED_TRACE(output);
    EXPECT_EQ(1, CallsMatching(Traced({"l", "LIB.VAR"}, output), " write fd 1 "));
  }
}

// Console text written before a line on the standard error comes before it
// where both streams go to one file.
TEST_F(UpdateCallsTest, ConsoleTextGoesOutBeforeALineOnTheStandardError) {
  Traced({"a", "LIB.VAR", "src.txt"});
  ProcessOptions options;
  options.directory = dir_.path();
  options.output_file = dir_ / "both.txt";
  const ProcessResult result =
      RunProcess(testsupport::KelvorPath(), {"a", "LIB.VAR", "missing.txt"}, options);
  EXPECT_EQ(1, result.exit_code) << Describe(result);
  const std::string both = ReadFile(dir_ / "both.txt");
  const std::string opened = std::string("Открывается библиотека LIB.VAR"_cp866) + "\r\n";
  EXPECT_NE(std::string::npos, both.find(opened + "kelvor: missing.txt: ")) << both;
}

}  // namespace
}  // namespace kelvor::faultinject
