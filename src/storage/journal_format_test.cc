#include "storage/journal_format.h"

#include <sys/stat.h>

#include <string>

#include "gtest/gtest.h"
#include "storage/coding.h"
#include "storage/rollback_journal.h"
#include "support/temp_dir.h"

namespace kelvor::storage {
namespace {

using testsupport::ReadFile;
using testsupport::ShowHex;
using testsupport::TempDir;
using testsupport::WriteFile;

// The journal's checksum as docs/journal-format.md gives it.
std::uint64_t DocumentedChecksum(std::string_view bytes) {
  std::uint64_t hash = 0x14650FB0739D0383ULL;
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001B3ULL;
  return hash;
}

// A journal holds what the page on its format says, byte for byte, so
// journals that earlier runs left behind still roll back.
TEST(JournalFormat, AJournalIsWrittenAsItsPageDescribesIt) {
  TempDir dir;
  const std::string library = dir / "lib.var";
  const std::string old("FBPR\x1c\0\0\0\x14\0\0\0recordsAindex-and-link-", 32);
  WriteFile(library, old);
  struct stat st {};
  ASSERT_EQ(0, ::stat(library.c_str(), &st));

  std::string expected("KVJRNL02");
  AppendFixed64(expected, old.size());
  AppendFixed64(expected, static_cast<std::uint64_t>(st.st_dev));
  AppendFixed64(expected, static_cast<std::uint64_t>(st.st_ino));
  // Kept: the bytes between the header and the index, which starts last.
  AppendFixed64(expected, 12);
  AppendFixed64(expected, 8);
  AppendFixed64(expected, DocumentedChecksum(old.substr(12, 8)));
  AppendFixed32(expected, 2);
  for (std::size_t offset : {std::size_t{0}, std::size_t{20}}) {
    AppendFixed64(expected, offset);
    AppendFixed64(expected, 12);
    expected += old.substr(offset, 12);
  }
  AppendFixed64(expected, DocumentedChecksum(expected));

  RollbackJournal journal(library);
  const ByteRange ranges[] = {{0, 12}, {20, ByteRange::ToFileEnd}};
  ASSERT_EQ(0, journal.BeforeUpdate(ranges));
  EXPECT_EQ(ShowHex(expected), ShowHex(ReadFile(RollbackJournal::NameFor(library))));
  EXPECT_EQ(DocumentedChecksum(""), journal::Checksum(""));
  ASSERT_EQ(0, journal.RollBack());
}

}  // namespace
}  // namespace kelvor::storage
