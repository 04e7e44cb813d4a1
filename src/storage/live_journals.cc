/*
 * Keeps one list of enlisted journals for the process and has a single exit hook walk it from the
 * back, each journal undoing its own update.
 */
#include "storage/live_journals.h"

#include <vector>

#include "platform/process.h"

namespace kelvor::storage {
namespace {

// Newest last.
std::vector<LiveJournal*>& LiveJournals() {
  static std::vector<LiveJournal*> journals;
  return journals;
}

void RollBackLiveJournals() {
  std::vector<LiveJournal*>& journals = LiveJournals();
  for (auto journal = journals.rbegin(); journal != journals.rend(); ++journal) {
    (*journal)->RollBack();
  }
}

}  // namespace

void EnlistLiveJournal(LiveJournal* journal) {
  // The static's initialiser runs once, so later enlistings do not add the hook again.
  static const bool hooked = (platform::AddExitHook(RollBackLiveJournals), true);
  (void)hooked;
  LiveJournals().push_back(journal);
}

void DischargeLiveJournal(LiveJournal* journal) {
  std::erase(LiveJournals(), journal);
}

}  // namespace kelvor::storage
