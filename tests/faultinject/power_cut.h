// Power cuts at every change a command makes: the command runs once with
// the preload library recording every change with its bytes
// (KELVOR_FAULT_CHANGES); then, for each crash point k (the first k
// changes made, none after), the directory is rebuilt as a power cut could
// leave it, the library is recovered by a fresh run and checked.
//
// What a cut keeps:
//   - the files as they were before the command, and every byte of a file
//     written before a sync of that file (fsync or fdatasync) began;
//   - of the writes since a file's last sync, each 512-byte sector kept or
//     dropped (all, none, a prefix in the order they were made with the
//     last one torn at a sector boundary, or each sector on its own);
//     truncations kept or dropped the same way; a writeback started is no
//     sync;
//   - of the directory's operations (create, rename, link, exchange, unlink), a
//     prefix in the order they were made, at least up to the last fsync of
//     the directory and, where the cut follows the rule that a file's fsync
//     makes its own name durable, up to the operation that gave the name of
//     each file synced.
// The rebuilt files keep the inodes they had in the recorded run (a file
// the cut leaves without a name waits under another directory, and file
// bytes are rewritten in place), as the same disk after a reboot would;
// or, for a copy of the directory, none does.
//
// For every state: the library must hold exactly its old or its new bytes
// and list with exit code 0 (no library at all counts as old for a command
// that creates it); a later add and delete must not be refused; once the
// command has exited 0 (the crash point after its last change) its change
// must survive every cut.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "faultinject/crash_matrix.h"

namespace kelvor::faultinject {

// One recorded change (see preload.cc for the records).
struct Change {
  unsigned long long order = 0;
  char what = '?';  // W T F f R D C N L X U
  unsigned long long inode = 0;
  unsigned long long other_inode = 0;  // X: the file of `to`
  std::int64_t offset = 0;             // W: where; T: the new length
  std::string path;                    // D: the directory; C U: the name; N L X: from
  std::string to;                      // N L X: the new name
  std::string bytes;                   // W: the bytes written
};

// The records of a change log, by their order numbers; a record cut short
// at the end of the log is left out.
std::vector<Change> ReadChanges(const std::string& log);

// How a cut treats the changes not yet durable.
enum class Keep {
  Synced,   // none of them
  All,      // all (what a kill leaves)
  InOrder,  // the first ones in the order made, the next torn, no later one
  Sectors,  // each sector and each directory operation beyond the durable ones at random
};

struct Cut {
  Keep keep = Keep::Synced;
  bool name_rule = false;  // a file's fsync makes its own name durable
  std::uint64_t seed = 0;
};

// A directory as a cut left it: each name, its file, and the file's bytes.
struct DiskState {
  std::vector<std::pair<std::string, int>> names;  // by name; a file is a number
  std::vector<std::pair<int, std::string>> files;  // the bytes of each file named
  std::string dropped;                             // what the cut lost, for failure messages
  std::uint64_t Digest() const;
};

// The changes to one directory, from its files before the command and the
// change log of the command's run.
class DiskHistory {
 public:
  // `directory` must still hold the files as they were before the run,
  // which is when the snapshot is taken: call Snapshot, run, then Load.
  explicit DiskHistory(std::string directory);
  void Snapshot();
  void Load(const std::vector<Change>& log);

  // The changes that touch the directory or its files, in order.
  long Size() const { return long(changes_.size()); }
  // "W LIB.VAR 0+512", "U LIB.VAR-journal", for messages.
  std::string Describe(long index) const;
  // Whether change `index` is a write (the crash points between writes of
  // a long run are sampled).
  bool IsWrite(long index) const { return changes_[size_t(index)].change.what == 'W'; }

  DiskState After(long crash_point, const Cut& cut) const;

  // The files that have an inode at the end of the run, by inode.
  const std::vector<std::pair<unsigned long long, int>>& LastInodes() const { return inodes_; }

 private:
  struct Entry {
    Change change;
    int file = -1;   // the file the change is about
    int other = -1;  // X: the file that had the other name
  };
  friend class CutMaker;
  std::string directory_;
  std::vector<std::pair<std::string, int>> initial_names_;
  std::vector<std::string> initial_bytes_;  // by file number, of the first ones
  std::vector<std::string> file_names_;     // a name of each file, for messages
  std::vector<Entry> changes_;
  std::vector<std::pair<unsigned long long, int>> inodes_;
};

// One command under power cuts.
struct PowerCutCase {
  std::string name;
  std::string program;                                     // empty: the built kelvor
  std::vector<std::pair<std::string, std::string>> files;  // the template's files
  std::vector<MatrixStep> setup;                           // run in the template, must exit 0
  // Set: this runs first, and the command runs on the disk a power cut
  // left just before this one's last write into the library, everything
  // it wrote kept (its journal hot). The library's old bytes are then
  // those from before this step, and the command must put them back.
  std::optional<MatrixStep> interrupted;
  MatrixStep command;
  std::string library = "LIB.VAR";
  std::string backup;             // set: wherever the library is new, this holds the old bytes
  bool old_may_be_empty = false;  // no library, or an empty one, counts as old
  // Run on every state: the check (empty: a list of the library) must exit
  // 0 where there is a library, the later updates (none without
  // arguments) must not be refused.
  std::vector<std::string> check;
  MatrixStep later_add;
  MatrixStep later_delete;
  int cuts_per_point = 10;  // the cuts tried at each crash point
  long most_points = 0;     // 0: every crash point; else at most about this many
  std::uint64_t seed = 20;  // fixed: the same states in every run
  // Each state is rebuilt as new files, as in a copy of the directory:
  // no file keeps the inode or the device it had in the recorded run.
  bool copied = false;
};

// Test names and failure messages show a case by its name.
inline void PrintTo(const PowerCutCase& c, std::ostream* out) {
  *out << c.name;
}

enum class CutVerdict { Old, New, Bad, Stuck, Lost };
const char* NameOf(CutVerdict verdict);

struct CutRun {
  long crash_point = 0;
  std::string cut;  // how the cut treated what was not durable
  CutVerdict verdict = CutVerdict::Old;
  std::string detail;  // what went wrong, with what the cut dropped
};

struct PowerCutReport {
  std::string name;
  std::string problem;  // set when the template or the recorded run went wrong
  long changes = 0;     // the changes the run made to the directory
  long crash_points = 0;
  long cuts = 0;    // cuts made
  long states = 0;  // different states among them, each checked
  long old_states = 0;
  long new_states = 0;
  std::vector<CutRun> bad;  // every state neither old nor new, stuck, or lost
  bool durable_after_exit = false;
  // States in which the backup is a second name of the library's file, so
  // that a later update changes the backup too.
  long backup_is_library = 0;

  // "NAME: C changes, K crash points, S cuts, D states, O old, N new, B bad, T stuck,
  //  durable after exit 0: yes", and ", L with the backup a name of the library" when L > 0
  std::string Summary() const;
  std::string Details() const;
  long Count(CutVerdict verdict) const;
};

PowerCutReport RunPowerCuts(const PowerCutCase& power_case);

}  // namespace kelvor::faultinject
