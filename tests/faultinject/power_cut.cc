/*
 * Replays the recorded file changes of a command, builds disk states a power cut could leave, and
 * runs the program on them to judge each. RunPowerCuts drives it: DiskHistory numbers the files
 * and keeps the changes of one directory, CutMaker derives a state from a crash point and a Cut,
 * Placer puts it on the disk and Checker gives the verdict. A history needs Snapshot before the
 * recorded run and Load after it. States are told apart by digest, so a state that comes up again
 * is not checked again.
 */
#include "faultinject/power_cut.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "faultinject/faults.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace kelvor::faultinject {

namespace fs = std::filesystem;
using Snapshot = std::optional<std::string>;

// The unit in which a write can be torn: a cut may keep one sector of a write and lose the next,
// but does not split a sector.
constexpr std::int64_t kSector = 512;
constexpr long kLossesShown = 6;  // in a failure message

// ---- The log ----

namespace {

// One record at `at`; false at the end or at a record cut short.
bool ReadRecord(const std::string& log, std::size_t* at, Change* change) {
  std::size_t end = log.find('\n', *at);
  if (end == std::string::npos) return false;
  std::istringstream line(log.substr(*at, end - *at));
  *at = end + 1;
  line >> change->order >> change->what;
  std::int64_t length = 0;
  switch (change->what) {
    case 'W':
      line >> change->inode >> change->offset >> length;
      // The bytes follow the header line raw and may hold newlines, so they are taken by length. A
      // log that ends inside them ends the reading, and the partial record is not returned.
      if (length < 0 || log.size() - *at < std::size_t(length)) return false;
      change->bytes = log.substr(*at, std::size_t(length));
      *at += std::size_t(length);
      break;
    case 'T':
      line >> change->inode >> change->offset;
      break;
    case 'D':
      line >> change->path;
      break;
    case 'C':
    case 'U':
      line >> change->path >> change->inode;
      break;
    case 'N':
    case 'L':
      line >> change->path >> change->to >> change->inode;
      break;
    case 'X':
      line >> change->path >> change->to >> change->inode >> change->other_inode;
      break;
    default:  // F f R
      line >> change->inode;
  }
  // A field that is missing or malformed ends the reading as well, since the start of the next
  // record can no longer be relied on.
  return !line.fail();
}

std::string DirectoryOf(const std::string& path) {
  return path.substr(0, path.find_last_of('/'));
}

std::string BaseOf(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

// Looks at a symbolic link itself, not at its target; 0 when the path cannot be examined.
unsigned long long InodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The regular files of a directory, by name.
std::vector<std::string> NamesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename());
  // Directory iteration has no fixed order. Sorting makes the file numbers that Snapshot gives out
  // follow the names.
  std::sort(names.begin(), names.end());
  return names;
}

std::uint64_t Mix(std::uint64_t hash, const std::string& bytes) {
  return (hash ^ std::hash<std::string>{}(bytes)) * 1099511628211ull;
}

// A fixed sequence of numbers from a seed (splitmix64).
class Numbers {
 public:
  // The sequence depends on the seed alone, so a cut can be made again from the seed that Show
  // prints.
  explicit Numbers(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // From 0 to `count` - 1; 0 when `count` is 0.
  std::uint64_t Below(std::uint64_t count) { return count == 0 ? 0 : Next() % count; }

 private:
  std::uint64_t state_;
};

}  // namespace

// Puts the changes in the order of their numbers, whatever their places in the log; equal numbers
// keep the log's order. An incomplete record ends the reading, and those before it are still
// returned.
std::vector<Change> ReadChanges(const std::string& log) {
  std::vector<Change> changes;
  std::size_t at = 0;
  for (Change change; ReadRecord(log, &at, &change); change = Change{}) {
    changes.push_back(std::move(change));
  }
  std::stable_sort(changes.begin(), changes.end(),
                   [](const Change& a, const Change& b) { return a.order < b.order; });
  return changes;
}

// Covers the names, the file behind each and the bytes of those files, but not the text in
// dropped: two cuts that lose different changes yet leave the same disk count as one state.
std::uint64_t DiskState::Digest() const {
  std::uint64_t hash = 1469598103934665603ull;
  for (const auto& [name, file] : names) hash = Mix(hash, name + "=" + std::to_string(file));
  for (const auto& [file, bytes] : files) hash = Mix(Mix(hash, std::to_string(file)), bytes);
  return hash;
}

// ---- The history of a directory ----

DiskHistory::DiskHistory(std::string directory) : directory_(fs::canonical(directory)) {}

// Gives each distinct inode a number from 0 on, which indexes both initial_bytes_ and file_names_.
// Hard links a and b share one number, and the file goes by the name a, the first in order. This
// has to run before the recorded command, while the directory still holds the old bytes.
void DiskHistory::Snapshot() {
  initial_names_.clear();
  initial_bytes_.clear();
  file_names_.clear();
  inodes_.clear();
  for (const std::string& name : NamesIn(directory_)) {
    const std::string path = directory_ + "/" + name;
    const unsigned long long inode = InodeOf(path);
    auto same = std::find_if(inodes_.begin(), inodes_.end(),
                             [&](const auto& known) { return known.first == inode; });
    int file = same != inodes_.end() ? same->second : int(initial_bytes_.size());
    if (same == inodes_.end()) {
      inodes_.emplace_back(inode, file);
      initial_bytes_.push_back(testsupport::ReadFile(path));
      file_names_.push_back(name);
    }
    initial_names_.emplace_back(name, file);
  }
}

// Turns the inodes of the log into file numbers and full paths into plain names. Changes to files
// that are neither in the snapshot nor created here are dropped, so the entries of writes,
// truncations and file syncs have a valid file number; a directory sync keeps -1.
void DiskHistory::Load(const std::vector<Change>& log) {
  std::map<unsigned long long, int> current(inodes_.begin(), inodes_.end());
  auto file_of = [&](unsigned long long inode) {
    auto found = current.find(inode);
    return found == current.end() ? -1 : found->second;
  };
  auto here = [&](const std::string& path) { return DirectoryOf(path) == directory_; };
  for (const Change& change : log) {
    Entry entry{change, -1};
    switch (change.what) {
      case 'R':
        continue;  // no sync
      case 'D':
        if (change.path != directory_) continue;
        break;
      case 'C':
        if (!here(change.path)) continue;
        entry.file = int(file_names_.size());
        file_names_.push_back(BaseOf(change.path));
        // The system can give the inode of a deleted file to a new one. A create therefore takes a
        // fresh number, and later changes to that inode go to the new file.
        current[change.inode] = entry.file;
        entry.change.path = BaseOf(change.path);
        break;
      case 'N':
      case 'L':
      case 'X':
      case 'U':
        // Paths are compared as text with the canonical directory, and an operation with two names
        // needs both of them in it.
        if (!here(change.path) || (change.what != 'U' && !here(change.to))) continue;
        entry.file = file_of(change.inode);
        entry.other = file_of(change.other_inode);
        if (change.what == 'X' && entry.other < 0) continue;
        entry.change.path = BaseOf(change.path);
        entry.change.to = change.to.empty() ? "" : BaseOf(change.to);
        if (entry.file < 0) continue;
        break;
      default:  // W T F f
        entry.file = file_of(change.inode);
        if (entry.file < 0) continue;
    }
    changes_.push_back(std::move(entry));
  }
  // The inodes as they stand after the run; where one was used again, the newest file has it.
  inodes_.assign(current.begin(), current.end());
}

// LastWriteInto matches the beginning of this text, so the form "W name " is more than wording.
// The name is the first one the file had in this history, even after a rename. An index outside
// the history gives "the end".
std::string DiskHistory::Describe(long index) const {
  if (index < 0 || index >= Size()) return "the end";
  const Entry& e = changes_[size_t(index)];
  const std::string name = e.file >= 0 ? file_names_[size_t(e.file)] : "";
  std::ostringstream out;
  out << e.change.what << " ";
  switch (e.change.what) {
    case 'W':
      out << name << " " << e.change.offset << "+" << e.change.bytes.size();
      break;
    case 'T':
      out << name << " to " << e.change.offset;
      break;
    case 'D':
      out << "the directory";
      break;
    case 'C':
    case 'U':
      out << e.change.path;
      break;
    case 'N':
    case 'L':
    case 'X':
      out << e.change.path << " " << e.change.to;
      break;
    default:
      out << name;
  }
  return out.str();
}

namespace {

// The bytes of a write that fall in the sectors kept, over `image`.
void ApplyWrite(const Change& w, const std::vector<bool>& kept, std::string* image) {
  // Sector numbers count from the sector where the write begins. Take 4 bytes at offset 510 with
  // only the second sector kept: from is 512, to is 514, and the last 2 bytes of the write land
  // there.
  const std::int64_t first = w.offset / kSector;
  const std::int64_t end = w.offset + std::int64_t(w.bytes.size());
  for (std::size_t s = 0; s < kept.size(); ++s) {
    if (!kept[s]) continue;
    std::int64_t from = std::max(w.offset, (first + std::int64_t(s)) * kSector);
    std::int64_t to = std::min(end, (first + std::int64_t(s) + 1) * kSector);
    // A kept sector may lie past the end of the image. The gap before it, with any lost sector in
    // it, reads as zeros.
    if (std::int64_t(image->size()) < to) image->resize(std::size_t(to), '\0');
    image->replace(std::size_t(from), std::size_t(to - from), w.bytes, std::size_t(from - w.offset),
                   std::size_t(to - from));
  }
}

// 4 bytes at offset 510 end at 513 and touch 513/512 - 510/512 + 1 = 2 sectors. A truncation
// counts as one, so it is kept or lost as a whole.
std::size_t SectorsOf(const Change& w) {
  if (w.what != 'W' || w.bytes.empty()) return 1;
  const std::int64_t last = w.offset + std::int64_t(w.bytes.size()) - 1;
  return std::size_t(last / kSector - w.offset / kSector + 1);
}

}  // namespace

// Makes the state one cut leaves after the first changes of a history.
class CutMaker {
 public:
  // Crash point k means that changes 0 to k-1 were made and change k was not. Values outside the
  // history are clamped to its ends.
  CutMaker(const DiskHistory& history, long crash_point, const Cut& cut)
      : h_(history),
        made_(std::size_t(std::clamp<long>(crash_point, 0, history.Size()))),
        cut_(cut),
        numbers_(cut.seed),
        synced_at_(history.file_names_.size(), -1) {}

  // The order of the steps is fixed: what is durable decides which sectors are open to choice, and
  // the choice decides bytes and names. Bytes and Names both add to the list of losses, so dropped
  // is filled after them. A file left without a name is not part of the state.
  DiskState Make() {
    FindWhatIsDurable();
    ChooseSectors();
    DiskState state;
    std::vector<std::string> bytes = Bytes();
    std::map<std::string, int> names = Names();
    state.names.assign(names.begin(), names.end());
    std::set<int> named;
    for (const auto& [name, file] : names) named.insert(file);
    for (int file : named) state.files.emplace_back(file, bytes[size_t(file)]);
    if (losses_ > kLossesShown) lost_ << " and " << losses_ - kLossesShown << " more";
    state.dropped = lost_.str();
    return state;
  }

 private:
  using Entry = DiskHistory::Entry;
  const Entry& At(std::size_t i) const { return h_.changes_[i]; }

  // What the syncs made durable: a file's bytes written before its last
  // sync began, the directory's operations before its last fsync (and,
  // under the rule, those up to the name of each file fsynced).
  void FindWhatIsDurable() {
    for (std::size_t i = 0; i < made_; ++i) {
      const char what = At(i).change.what;
      if (what == 'F' || what == 'f') synced_at_[size_t(At(i).file)] = long(i);
      // Operations become durable as a prefix of operations_, so a count is enough: it takes in
      // those before this sync and none after.
      if (what == 'D') durable_operations_ = operations_.size();
      if (what == 'C' || what == 'N' || what == 'L' || what == 'X' || what == 'U')
        operations_.push_back(i);
      // Only F makes a name durable under the rule; f syncs the bytes alone.
      if (what == 'F' && cut_.name_rule) {
        durable_operations_ = std::max(durable_operations_, NamedBy(At(i).file));
      }
    }
  }

  // How many operations must be durable for the last one that gave `file`
  // its name to be; 0 for none.
  std::size_t NamedBy(int file) const {
    // Searches backwards for the latest naming. After create a.tmp, unlink b and rename a.tmp to
    // a, the file of a gives 3, so an fsync of it makes the unlink durable too.
    for (std::size_t n = operations_.size(); n > 0; --n) {
      const Entry& op = At(operations_[n - 1]);
      const char what = op.change.what;
      if (op.file == file && (what == 'C' || what == 'N' || what == 'L' || what == 'X')) return n;
      if (op.other == file && what == 'X') return n;
    }
    return 0;
  }

  bool Open(std::size_t i) const {
    const Entry& e = At(i);
    // Tested before the index below, because a directory sync has file number -1.
    bool data = e.change.what == 'W' || e.change.what == 'T';
    return data && long(i) > synced_at_[size_t(e.file)];
  }

  // Which sectors of each write or truncation not yet durable the cut
  // keeps, and how many of the directory's operations.
  void ChooseSectors() {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < made_; ++i) {
      if (Open(i)) open.push_back(i);
    }
    // Can equal the number of open changes, and then nothing is torn and an in-order cut keeps
    // them all.
    const std::size_t torn = numbers_.Below(open.size() + 1);
    for (std::size_t n = 0; n < open.size(); ++n)
      kept_[open[n]] = Sectors(At(open[n]).change, n, torn);
    // With 3 operations, 1 of them durable, undecided is 2 and the draw gives 0 to 2 more, so 1 to
    // 3 are kept. No operation survives without those before it.
    const std::size_t undecided = operations_.size() - durable_operations_;
    kept_operations_ = cut_.keep == Keep::All ? operations_.size()
                       : cut_.keep == Keep::Synced
                           ? durable_operations_
                           : durable_operations_ + numbers_.Below(undecided + 1);
  }

  // The `n`th change not yet durable: in order, those before `torn` are
  // kept whole, that one up to a sector boundary.
  std::vector<bool> Sectors(const Change& c, std::size_t n, std::size_t torn) {
    std::vector<bool> sectors(SectorsOf(c), cut_.keep == Keep::All);
    if (cut_.keep == Keep::InOrder) {
      std::size_t keep = n < torn ? sectors.size() : 0;
      // A torn change of 3 sectors keeps 1 or 2, neither none nor all. One of a single sector
      // cannot be split and is lost.
      if (n == torn && sectors.size() > 1) keep = 1 + numbers_.Below(sectors.size() - 1);
      std::fill(sectors.begin(), sectors.begin() + long(keep), true);
    }
    if (cut_.keep == Keep::Sectors) {
      // Each sector is drawn on its own, so a later one can survive where an earlier one is lost.
      for (std::size_t s = 0; s < sectors.size(); ++s) sectors[s] = numbers_.Next() & 1;
    }
    return sectors;
  }

  std::vector<std::string> Bytes() {
    std::vector<std::string> bytes(h_.file_names_.size());
    // The files of the snapshot have the lowest numbers. Those created during the run follow and
    // start empty.
    std::copy(h_.initial_bytes_.begin(), h_.initial_bytes_.end(), bytes.begin());
    for (std::size_t i = 0; i < made_; ++i) {
      const Entry& e = At(i);
      if (e.change.what != 'W' && e.change.what != 'T') continue;
      auto open = kept_.find(i);
      const std::vector<bool> all(SectorsOf(e.change), true);
      // A change without an entry in kept_ was synced before the cut and is applied whole.
      const std::vector<bool>& sectors = open == kept_.end() ? all : open->second;
      NoteLoss(i, sectors);
      if (e.change.what == 'W') ApplyWrite(e.change, sectors, &bytes[size_t(e.file)]);
      if (e.change.what == 'T' && sectors[0]) {
        // Can lengthen the file as well as shorten it; new bytes are zeros.
        bytes[size_t(e.file)].resize(std::size_t(e.change.offset));
      }
    }
    return bytes;
  }

  std::map<std::string, int> Names() {
    std::map<std::string, int> names(h_.initial_names_.begin(), h_.initial_names_.end());
    for (std::size_t n = 0; n < operations_.size(); ++n) {
      const Entry& op = At(operations_[n]);
      // Everything from the first lost operation on is skipped, which leaves the names as they
      // were after the kept prefix.
      if (n >= kept_operations_) {
        Lose(h_.Describe(long(operations_[n])) + ": not durable");
        continue;
      }
      if (op.change.what == 'C') names[op.change.path] = op.file;
      if (op.change.what == 'N' || op.change.what == 'U') names.erase(op.change.path);
      if (op.change.what == 'N' || op.change.what == 'L') names[op.change.to] = op.file;
      if (op.change.what == 'X') std::swap(names[op.change.path], names[op.change.to]);
    }
    return names;
  }

  void NoteLoss(std::size_t i, const std::vector<bool>& sectors) {
    const long count = long(std::count(sectors.begin(), sectors.end(), true));
    if (count == long(sectors.size())) return;
    const bool write = At(i).change.what == 'W';
    Lose(h_.Describe(long(i)) + ": " + std::to_string(count) + " of " +
         std::to_string(sectors.size()) + (write ? " sectors kept" : " kept"));
  }

  void Lose(const std::string& what) {
    // Counts each loss but words only the first kLossesShown; Make adds the rest as a number, so 9
    // losses show 6 and then "and 3 more".
    if (++losses_ <= kLossesShown) lost_ << " [" << what << "]";
  }

  const DiskHistory& h_;
  const std::size_t made_;
  const Cut cut_;
  Numbers numbers_;
  std::vector<long> synced_at_;          // the last sync of each file, or -1
  std::vector<std::size_t> operations_;  // the directory's operations
  std::size_t durable_operations_ = 0;
  std::size_t kept_operations_ = 0;
  std::map<std::size_t, std::vector<bool>> kept_;  // sectors of the changes not yet durable
  std::ostringstream lost_;
  long losses_ = 0;
};

// Works on a fresh CutMaker and leaves the history unchanged, so the same crash point and cut give
// the same state again.
DiskState DiskHistory::After(long crash_point, const Cut& cut) const {
  return CutMaker(*this, crash_point, cut).Make();
}

// ---- Rebuilding a state on the disk ----

namespace {

// Puts a state into the directory the run was recorded in, each file that
// still has its inode on that inode (unless the state is to be a copy): a
// file the state does not name waits in `attic`, on the same file system.
class Placer {
 public:
  // Expects the run directory as the recorded command left it: real_ is filled from the files
  // whose inodes belong to the run, and Clear then moves them to the attic. Whatever is still
  // needed from the directory must be read before.
  Placer(std::string directory, std::string attic, const DiskHistory& history, bool copied)
      : directory_(std::move(directory)), attic_(std::move(attic)), copied_(copied) {
    fs::create_directories(attic_);
    std::map<unsigned long long, int> last(history.LastInodes().begin(),
                                           history.LastInodes().end());
    for (const std::string& name : NamesIn(directory_)) {
      auto known = last.find(InodeOf(directory_ + "/" + name));
      if (known != last.end()) real_.insert(*known);
    }
    Clear();
  }

  void Place(const DiskState& state) {
    Clear();
    std::map<int, std::string> placed;
    std::map<int, const std::string*> bytes;
    for (const auto& [file, content] : state.files) bytes[file] = &content;
    for (const auto& [name, file] : state.names) {
      const std::string path = directory_ + "/" + name;
      if (auto there = placed.find(file); there != placed.end()) {
        // A further name of a file already placed becomes a hard link, so the names share one
        // inode as they do in the state.
        fs::create_hard_link(there->second, path);
        continue;
      }
      const std::string waiting = attic_ + "/" + std::to_string(file);
      // Nothing waits in the attic for a file that was gone when the run ended or that a check has
      // deleted; writing the path then creates it.
      if (!copied_ && fs::exists(waiting)) fs::rename(waiting, path);
      testsupport::WriteFile(path, *bytes[file]);  // in place: the inode stays
      placed[file] = path;
    }
  }

  // The files the state does not name go for good.
  void EmptyAttic() {
    // Forgetting the inodes as well means that a later Clear would delete the files in the run
    // directory instead of keeping them.
    for (const std::string& name : NamesIn(attic_)) fs::remove(attic_ + "/" + name);
    real_.clear();
  }

 private:
  // Every file of the directory with an inode of the run goes to the
  // attic, anything else (made by a check) goes.
  void Clear() {
    for (const std::string& name : NamesIn(directory_)) {
      const std::string path = directory_ + "/" + name;
      auto real = real_.find(InodeOf(path));
      const std::string waiting =
          real == real_.end() ? "" : attic_ + "/" + std::to_string(real->second);
      // A second hard link finds its file already waiting in the attic. Only this name is removed
      // then; the inode lives on there.
      if (!waiting.empty() && !fs::exists(waiting)) {
        fs::rename(path, waiting);
      } else {
        fs::remove_all(path);
      }
    }
  }

  std::string directory_;
  std::string attic_;
  // A copy: every file is made anew, while those of the run wait in the
  // attic, so that no new file can get an inode of theirs.
  bool copied_;
  std::map<unsigned long long, int> real_;  // inode of the run: file
};

// ---- The driver ----

class Workspace {
 public:
  // Steps run in another working directory, so a relative program path is made absolute first.
  explicit Workspace(const PowerCutCase& c)
      : program_(c.program.empty() ? testsupport::KelvorPath() : fs::absolute(c.program).string()) {
  }
  std::string Template() const { return dir_ / "template"; }
  std::string Run() const { return dir_ / "run"; }
  std::string Attic() const { return dir_ / "attic"; }
  std::string Log() const { return dir_ / "changes"; }
  std::string Output() const { return dir_ / "output"; }

  // Runs a step in the run directory (or `where`) under LC_ALL=C.
  ProcessResult Start(const MatrixStep& step, std::vector<std::string> environment = {},
                      const std::string& where = "") const {
    testsupport::WriteFile(dir_ / "input", step.input);
    environment.push_back("LC_ALL=C");
    return RunProcess(
        program_, step.arguments,
        {where.empty() ? Run() : where, dir_ / "input", Output(), std::move(environment)});
  }

  // A step with every change recorded: its changes, or none when it did
  // not exit 0 (the problem is set).
  std::vector<Change> Recorded(const MatrixStep& step, std::string* problem) const {
    // The mode stays count and at stays 0, so the run is asked for its changes and for no fault.
    FaultSettings settings;
    settings.changes = Log();
    ProcessResult result = Start(step, FaultEnvironment(settings));
    if (result.exit_code == 0) return ReadChanges(testsupport::ReadFile(Log()));
    *problem = "the recorded run of " + step.arguments[0] + " ended with " + Describe(result) +
               ": " + LastLine(testsupport::ReadFile(Output()));
    return {};
  }

  // Steps share one output file, so this has to be read before the next Start.
  std::string LastOutputLine() const { return LastLine(testsupport::ReadFile(Output())); }

 private:
  std::string program_;
  testsupport::TempDir dir_;
};

// A missing file and an empty one are different results: nullopt and an empty string. The
// comparisons in Checker build on that.
Snapshot SnapshotOf(const std::string& path) {
  if (!testsupport::FileExists(path)) return std::nullopt;
  return testsupport::ReadFile(path);
}

// The set-up runs in the template and is then copied, so the run directory starts with files of
// its own. Returns the problem, or an empty string.
std::string BuildTemplate(const PowerCutCase& c, const Workspace& w) {
  fs::create_directory(w.Template());
  for (const auto& [name, bytes] : c.files)
    testsupport::WriteFile(w.Template() + "/" + name, bytes);
  for (const MatrixStep& step : c.setup) {
    ProcessResult r = w.Start(step, {}, w.Template());
    if (r.exit_code != 0) return "set-up step ended with " + Describe(r);
  }
  fs::copy(w.Template(), w.Run(), fs::copy_options::recursive);
  return "";
}

// The index of the last write into the library, or -1.
long LastWriteInto(const DiskHistory& history, const std::string& library) {
  long last = -1;
  for (long i = 0; i < history.Size(); ++i) {
    if (history.IsWrite(i) && history.Describe(i).starts_with("W " + library + " ")) last = i;
  }
  return last;
}

// Every crash point, or about `most` of them: those next to a change that
// is no write, and writes sampled evenly.
std::vector<long> CrashPoints(const DiskHistory& history, long most) {
  // A history of n changes has n + 1 crash points, 0 and n included. With 1000 changes and most at
  // 100, the stride is 1001 / 51 = 19, which samples 53 points; those next to a change that is no
  // write come on top.
  const long last = history.Size();
  const long stride = most <= 0 || last + 1 <= most ? 1 : std::max(1L, (last + 1) / (most / 2 + 1));
  std::vector<long> points;
  for (long k = 0; k <= last; ++k) {
    // The tests for the two ends come first, so that IsWrite is not asked about -1 or about the
    // index past the last change.
    bool next_to_other = k == 0 || k == last || !history.IsWrite(k - 1) || !history.IsWrite(k);
    if (stride == 1 || next_to_other || k % stride == 0) points.push_back(k);
  }
  return points;
}

// The first four cuts of a crash point have a fixed kind: synced only, the same with the name
// rule, all kept, in order. From the fifth on, sectors are drawn at random. From the fourth on, a
// bit of the seed decides on the name rule.
Cut CutFor(int n, std::uint64_t seed) {
  Cut cut;
  cut.seed = seed;
  cut.keep = n <= 1 ? Keep::Synced : n == 2 ? Keep::All : n == 3 ? Keep::InOrder : Keep::Sectors;
  cut.name_rule = n == 1 || (n > 2 && (seed >> 7) % 2 == 1);
  return cut;
}

std::string Show(const Cut& cut) {
  // Indexed by the value of Keep, so the labels must stand in the order of its enumerators.
  static const char* const kKeeps[] = {"synced only", "all kept", "in order, torn",
                                       "sectors at random"};
  return std::string(kKeeps[int(cut.keep)]) +
         (cut.name_rule ? ", fsync makes a name durable" : "") + ", seed " +
         std::to_string(cut.seed);
}

class Checker {
 public:
  Checker(const PowerCutCase& c, const Workspace& w, Placer& placer, Snapshot old_bytes,
          Snapshot new_bytes)
      : c_(c), w_(w), placer_(placer), old_(std::move(old_bytes)), new_(std::move(new_bytes)) {}

  // The verdict on a state, and what went wrong.
  std::pair<CutVerdict, std::string> Check(const DiskState& state) {
    placer_.Place(state);
    const std::vector<std::string> check =
        c_.check.empty() ? std::vector<std::string>{"l", c_.library} : c_.check;
    ProcessResult list = w_.Start({check, ""});
    // Read after the check has run, so anything the check itself does to the library counts in the
    // verdict.
    const Snapshot now = SnapshotOf(w_.Run() + "/" + c_.library);
    // Bytes equal to both count as new, not old. That matters after an interrupted step, where the
    // two are the same and a good state must come out as New. With old_may_be_empty, a missing or
    // empty library passes as old.
    const bool old =
        now != new_ && (now == old_ || (c_.old_may_be_empty && (!now || now->empty())));
    if (!old && now != new_) return {CutVerdict::Bad, "neither old nor new bytes"};
    // Without a library the check has nothing to list, so its exit code is not held against the
    // state.
    if (now && list.exit_code != 0) {
      return {CutVerdict::Bad,
              check[0] + " ended with " + Describe(list) + ": " + w_.LastOutputLine()};
    }
    // Asked only of new bytes. If there was no library before, old_ is nullopt and the backup must
    // be missing too.
    if (!old && !c_.backup.empty() && SnapshotOf(w_.Run() + "/" + c_.backup) != old_) {
      return {CutVerdict::Bad, "new bytes, but the backup does not hold the old ones"};
    }
    // The steps run one after the other on the same directory, the delete on what the add left.
    // Their changes do not reach the next state, because Place clears the directory first.
    for (const MatrixStep* later : {&c_.later_add, &c_.later_delete}) {
      if (later->arguments.empty()) continue;
      ProcessResult r = w_.Start(*later);
      if (r.exit_code != 0) {
        return {CutVerdict::Stuck, later->arguments[0] + " afterwards ended with " + Describe(r) +
                                       ": " + w_.LastOutputLine()};
      }
    }
    return {old ? CutVerdict::Old : CutVerdict::New, ""};
  }

 private:
  const PowerCutCase& c_;
  const Workspace& w_;
  Placer& placer_;
  Snapshot old_;
  Snapshot new_;
};

// Whether two names of the state are names of one file.
bool SameFile(const DiskState& state, const std::string& one, const std::string& other) {
  // -1 stands for a name the state does not have, so two missing names are not taken for one file.
  auto file_of = [&](const std::string& name) {
    for (const auto& [named, file] : state.names) {
      if (named == name) return file;
    }
    return -1;
  };
  return !one.empty() && !other.empty() && file_of(one) >= 0 && file_of(one) == file_of(other);
}

// Runs the interrupted step and leaves the disk its cut left; the problem, if any.
std::string Interrupt(const PowerCutCase& c, const Workspace& w) {
  // Makes the starting point for the command under test. All changes before the last write into
  // the library are kept and that write is not made. The history is used up here: RunPowerCuts
  // takes a new snapshot of the directory this leaves.
  DiskHistory first(w.Run());
  first.Snapshot();
  std::string problem;
  first.Load(w.Recorded(*c.interrupted, &problem));
  if (!problem.empty()) return problem;
  const long at = LastWriteInto(first, c.library);
  if (at < 0) return "the interrupted step made no write into " + c.library;
  Placer placer(w.Run(), w.Attic(), first, false);
  placer.Place(first.After(at, CutFor(2, c.seed)));
  // The next Placer uses the same attic, and its files are named by number alone, so none of this
  // history may stay behind.
  placer.EmptyAttic();
  return "";
}

}  // namespace

const char* NameOf(CutVerdict verdict) {
  switch (verdict) {
    case CutVerdict::Old:
      return "old";
    case CutVerdict::New:
      return "new";
    case CutVerdict::Bad:
      return "bad";
    case CutVerdict::Stuck:
      return "stuck";
    case CutVerdict::Lost:
      return "lost after exit 0";
  }
  return "?";
}

PowerCutReport RunPowerCuts(const PowerCutCase& c) {
  PowerCutReport report;
  report.name = c.name;
  Workspace w(c);
  report.problem = BuildTemplate(c, w);
  // Taken before Interrupt, so after an interrupted step these are still the bytes from before it.
  const Snapshot old_bytes = SnapshotOf(w.Run() + "/" + c.library);
  if (report.problem.empty() && c.interrupted) report.problem = Interrupt(c, w);
  if (!report.problem.empty()) return report;
  DiskHistory history(w.Run());
  // The recorded run below changes the directory, so the snapshot must come first.
  history.Snapshot();
  history.Load(w.Recorded(c.command, &report.problem));
  if (!report.problem.empty()) return report;
  // After an interrupted step the command is expected to bring back the bytes from before that
  // step, so old and new are the same.
  const Snapshot new_bytes = c.interrupted ? old_bytes : SnapshotOf(w.Run() + "/" + c.library);
  report.changes = history.Size();
  // Its constructor empties the run directory, so the new bytes have to be read above.
  Placer placer(w.Run(), w.Attic(), history, c.copied);
  Checker checker(c, w, placer, old_bytes, new_bytes);
  std::map<std::uint64_t, std::pair<CutVerdict, std::string>> seen;
  report.durable_after_exit = true;
  for (long k : CrashPoints(history, c.most_points)) {
    report.crash_points += 1;
    for (int n = 0; n < c.cuts_per_point; ++n) {
      // The seed follows from the case, the crash point and the cut's number, so a run can be
      // repeated exactly.
      const Cut cut = CutFor(n, c.seed * 1000003u + std::uint64_t(k) * 131u + std::uint64_t(n));
      const DiskState state = history.After(k, cut);
      report.cuts += 1;
      // Different cuts often leave the same disk. Only a new digest is placed and checked; the
      // others take the verdict stored here.
      auto [known, fresh] = seen.try_emplace(state.Digest());
      if (fresh) {
        report.backup_is_library += SameFile(state, c.library, c.backup);
        known->second = checker.Check(state);
        report.states += 1;
        report.old_states += known->second.first == CutVerdict::Old;
        report.new_states += known->second.first == CutVerdict::New;
      }
      // A copy, so that turning Old into Lost below does not change the stored verdict.
      auto [verdict, detail] = known->second;
      // At the last crash point the command has already exited 0, so only the new bytes will do. A
      // state that was a good Old at an earlier point is a loss here.
      if (k == history.Size() && verdict != CutVerdict::New) {
        report.durable_after_exit = false;
        if (verdict == CutVerdict::Old) verdict = CutVerdict::Lost;
        if (verdict == CutVerdict::Lost) detail = "old bytes after the command exited 0";
      }
      if (verdict == CutVerdict::Old || verdict == CutVerdict::New) continue;
      // Lost is the exception: its state may have been seen before as Old, which was not reported.
      if (!fresh && verdict != CutVerdict::Lost) continue;  // reported where it was first seen
      report.bad.push_back({k, Show(cut), verdict,
                            detail + "; after " + history.Describe(k - 1) + ", before " +
                                history.Describe(k) + "; lost:" + state.dropped});
    }
  }
  return report;
}

// Counts reported runs only. Old and New are not put into bad, so asking for them gives 0.
long PowerCutReport::Count(CutVerdict verdict) const {
  return long(std::count_if(bad.begin(), bad.end(),
                            [&](const CutRun& run) { return run.verdict == verdict; }));
}

std::string PowerCutReport::Summary() const {
  std::ostringstream out;
  // The old and new figures count distinct states, while cuts includes the repeats. Lost runs have
  // no figure of their own and show as "durable after exit 0: no".
  out << name << ": " << changes << " changes, " << crash_points << " crash points, " << cuts
      << " cuts, " << states << " states, " << old_states << " old, " << new_states << " new, "
      << Count(CutVerdict::Bad) << " bad, " << Count(CutVerdict::Stuck) << " stuck, "
      << "durable after exit 0: " << (durable_after_exit ? "yes" : "no");
  if (backup_is_library > 0)
    out << ", " << backup_is_library << " with the backup a name of the library";
  return out.str();
}

std::string PowerCutReport::Details() const {
  std::ostringstream out;
  for (const CutRun& run : bad) {
    out << "crash point " << run.crash_point << " (" << run.cut << "): " << NameOf(run.verdict)
        << ", " << run.detail << "\n";
  }
  return out.str();
}

}  // namespace kelvor::faultinject
