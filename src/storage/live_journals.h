// The journals of this process whose update may be under way, rolled back
// at its end, however it ends (an error exit, a break, a signal, a fatal
// stop): newest first.
#pragma once

namespace kelvor::storage {

class LiveJournal {
 public:
  // Puts back what the update under way changed, if one is.
  virtual int RollBack() = 0;

 protected:
  ~LiveJournal() = default;
};

// The first journal of the process puts the rollback among the exit hooks;
// it stays there, and finds no journal once all are gone.
void EnlistLiveJournal(LiveJournal* journal);
void DischargeLiveJournal(LiveJournal* journal);

}  // namespace kelvor::storage
