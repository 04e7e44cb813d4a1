#include "platform/helper_thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "platform/process.h"

namespace kelvor::platform {
namespace {

// What the work saw of the thread it ran on.
struct Seen {
  bool ran = false;
  bool on_helper = false;
  bool signals_blocked = false;
};

void Look(Seen& seen) {
  sigset_t mask;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  seen.ran = true;
  seen.on_helper = OnHelperThread();
  seen.signals_blocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
}

TEST(HelperThreadTest, WorkRunsOnAHelperWithEverySignalBlockedAndIsJoined) {
  Seen seen;
  {
    Worker worker([&seen] { Look(seen); });
  }
  EXPECT_TRUE(seen.ran);
  EXPECT_TRUE(seen.on_helper);
  EXPECT_TRUE(seen.signals_blocked);
  EXPECT_FALSE(OnHelperThread());
  // The caller's own mask is as it was.
  sigset_t mask;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(0, sigismember(&mask, SIGINT));
}

TEST(HelperThreadTest, AHelperStartedByHandRunsOnceAndJoinsOnce) {
  Seen seen;
  HelperThread helper;
  EXPECT_FALSE(helper.Running());
  ASSERT_EQ(0, helper.Start([](void* argument) { Look(*static_cast<Seen*>(argument)); }, &seen));
  EXPECT_TRUE(helper.Running());
  helper.Join();
  helper.Join();
  EXPECT_FALSE(helper.Running());
  EXPECT_TRUE(seen.on_helper);
}

// A signal noted while a helper works is the main thread's to act on: the
// helper goes on to its end, and the main thread's next check ends the
// process.
TEST(HelperThreadDeathTest, ASignalNotedMeanwhileEndsTheProcessOnlyFromTheMainThread) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        ::raise(SIGTERM);
        {
          Worker worker([] {
            CheckInterrupt();
            ::write(2, "helper done", 11);
          });
        }
        CheckInterrupt();
        ::write(2, " main went on", 13);
        ::_exit(0);
      },
      ::testing::ExitedWithCode(255), "^helper done$");
}

}  // namespace
}  // namespace kelvor::platform
