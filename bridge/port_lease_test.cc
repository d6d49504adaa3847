#include "bridge/port_lease.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/call_log.h"
#include "testing/fake_port_hand_over.h"

namespace bridge {
namespace {

using Told = std::vector<std::string>;

class PortLeaseTest : public ::testing::Test {
 protected:
  PortLeaseTest() : hand_over_(calls_) {}

  // A lease of /dev/ttyS0 as the agent takes it: the lock, then (when
  // `stopped`) dosbox stopped, then (when `settings`) the port's settings.
  std::unique_ptr<PortLease> Take(bool stopped, bool settings) {
    auto lease =
        std::make_unique<PortLease>([this](const std::string& text) { told_.push_back(text); });
    std::string why;
    lease->KeepLock(hand_over_.LockPort("/dev/ttyS0", &why));
    if (stopped) {
      const Holder dosbox{7, "dosbox", 0, getuid(), 0};
      lease->KeepStopped(hand_over_.Stop(dosbox, &why), "dosbox (pid 7)", 7);
    }
    if (settings) lease->KeepSettings(hand_over_.SavePort("/dev/ttyS0", &why));
    calls_.clear();
    return lease;
  }

  fakes::Calls calls_;
  fakes::FakeHandOver hand_over_;
  Told told_;
};

TEST_F(PortLeaseTest, ANormalEndPutsTheSettingsBackThenLetsTheLockGoThenResumes) {
  auto lease = Take(/*stopped=*/true, /*settings=*/true);
  hand_over_.restore_changes = "the rate, DTR";
  lease->Restore();
  EXPECT_EQ(calls_, fakes::Calls{"restore"});
  lease->End();
  EXPECT_EQ(calls_, (fakes::Calls{"restore", "unlock", "resume 7"}));
  EXPECT_EQ(told_, (Told{"put back what ringhold left changed on the port: the rate, DTR",
                         "resumed dosbox (pid 7)"}));
  // It ends once: the destructor does nothing more.
  lease.reset();
  EXPECT_EQ(calls_.size(), 3u);
  EXPECT_EQ(told_.size(), 2u);
}

TEST_F(PortLeaseTest, NothingChangedIsNotTold) {
  auto lease = Take(true, true);
  lease->Restore();
  lease->Restore();  // the settings were let go: once only
  lease->End();
  EXPECT_EQ(calls_, (fakes::Calls{"restore", "unlock", "resume 7"}));
  EXPECT_EQ(told_, Told{"resumed dosbox (pid 7)"});
}

// The door did not start: the settings are put back, the refusal written,
// and the lease, going out of scope, lets the port go.
TEST_F(PortLeaseTest, ALeaseThatGoesOutOfScopeEndsAsEndWould) {
  {
    auto lease = Take(true, true);
    lease->Restore();
    calls_.push_back("refusal written");
  }
  EXPECT_EQ(calls_, (fakes::Calls{"restore", "refusal written", "unlock", "resume 7"}));
  EXPECT_EQ(told_, Told{"resumed dosbox (pid 7)"});
}

// Restore's own failure is in what it returns, and is told; the holder
// runs on all the same.
TEST_F(PortLeaseTest, ARestoreThatFailedIsToldAndTheHolderStillRunsOn) {
  auto lease = Take(true, true);
  hand_over_.restore_changes = "the rate, (could not be put back: Input/output error)";
  lease->Restore();
  lease.reset();
  EXPECT_EQ(calls_, (fakes::Calls{"restore", "unlock", "resume 7"}));
  EXPECT_EQ(told_, (Told{"put back what ringhold left changed on the port: the rate, (could not "
                         "be put back: Input/output error)",
                         "resumed dosbox (pid 7)"}));
}

TEST_F(PortLeaseTest, AHolderThatDiedWhileStoppedGetsNoSettingsBackAndIsToldOnce) {
  auto lease = Take(true, true);
  hand_over_.holder_alive = false;
  lease->Restore();
  lease->End();
  EXPECT_EQ(calls_, (fakes::Calls{"unlock", "resume 7"}));
  EXPECT_EQ(told_, Told{"dosbox (pid 7) has ended; the port stays as ringhold left it"});
}

TEST_F(PortLeaseTest, AHolderThatDiedBeforeTheSettingsWereKeptIsToldAtTheEnd) {
  auto lease = Take(true, /*settings=*/false);  // they could not be read
  hand_over_.holder_alive = false;
  lease->Restore();  // nothing kept, nothing done
  lease->End();
  EXPECT_EQ(calls_, (fakes::Calls{"unlock", "resume 7"}));
  EXPECT_EQ(told_, Told{"dosbox (pid 7) ended while it was stopped"});
}

// Ended without Restore (the bridge itself ending with a door running):
// the port's settings are let go untouched, the holder runs on.
TEST_F(PortLeaseTest, SettingsNotRestoredAreLetGoUntouched) {
  auto lease = Take(true, true);
  lease.reset();
  EXPECT_EQ(calls_, (fakes::Calls{"unlock", "resume 7"}));
  EXPECT_EQ(told_, Told{"resumed dosbox (pid 7)"});
}

TEST_F(PortLeaseTest, WithNoHolderOnlyTheLockIsLetGo) {
  auto lease = Take(/*stopped=*/false, /*settings=*/false);
  lease->Restore();
  lease->End();
  EXPECT_EQ(calls_, fakes::Calls{"unlock"});
  EXPECT_EQ(told_, Told{});
}

TEST_F(PortLeaseTest, HowTheHolderWasResumedIsTold) {
  const struct Case {
    Resumed resumed;
    std::string told;
  } cases[] = {
      {Resumed::kSent, "resumed dosbox (pid 7)"},
      {Resumed::kLeftStopped,
       "dosbox (pid 7) was stopped already when it was found; it stays stopped"},
      {Resumed::kFailed, "dosbox (pid 7) could not be resumed: EPERM; resume it with kill -CONT 7"},
      {Resumed::kEnded, "dosbox (pid 7) ended while it was stopped"},
  };
  for (const Case& c : cases) {
    told_.clear();
    hand_over_.resumed = c.resumed;
    Take(true, false).reset();
    EXPECT_EQ(calls_, (fakes::Calls{"unlock", "resume 7"})) << c.told;
    EXPECT_EQ(told_, Told{c.told});
  }
}

}  // namespace
}  // namespace bridge
