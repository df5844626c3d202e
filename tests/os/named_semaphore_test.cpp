#include "os/named_semaphore.h"

#include <grp.h>
#include <sys/sem.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "os/semaphore_steps.h"
#include "tests/support/lock_waits.h"
#include "tests/support/sandbox.h"
#include "tests/support/semaphores.h"

namespace talvo::test {
namespace {

using namespace std::chrono_literals;

// The set's semaphore that counts the holders, and the first bit of the era.
constexpr int kHolders = 1;
constexpr int kFirstBit = 2;
// The greatest ticket that a hold adds.
constexpr int kMostTicket = 16383;
// Far beyond what any test here takes while the semaphore works.
constexpr std::chrono::seconds kBound{20};
// Far beyond what a hold that waits for nothing takes on a loaded machine.
constexpr std::chrono::seconds kAtOnce{10};

class NamedSemaphoreTest : public Sandbox {
 protected:
  ~NamedSemaphoreTest() override {
    if (const auto set = semaphoreSet(name)) ::semctl(*set, 0, IPC_RMID);
  }

  // Whether another process gets the semaphore: at once, or not for a while. A patience of an hour
  // leaves no takeover to stand in for a hold that ended, and the taker is killed when it waits
  // longer than any hold of these tests.
  testing::AssertionResult isFree() {
    Gate had;
    ChildProcess taker([&] {
      (void)semaphore->acquire(1h);
      had.open();
    });
    if (!had.opensWithin(10s)) {
      taker.kill();
      return testing::AssertionFailure() << "nobody gives it back";
    }
    return taker.succeeded();
  }
  // Holds and lets go in this process, where nobody holds the semaphore. The patience of an hour
  // leaves no takeover to end a wait for a semaphore that stays held for nobody, so such a wait,
  // where the hosts before left the semaphore wrong, shows as one rather than as a slow hold.
  void holdsWithoutWaiting() {
    std::atomic<bool> held = false;
    const std::jthread watch([&] {
      for (const auto end = std::chrono::steady_clock::now() + kAtOnce;
           !held && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(1ms);
      }
      if (held) return;
      ADD_FAILURE() << "kept waiting for a semaphore that nobody holds";
      std::fflush(stdout);
      ::_exit(1);
    });
    os::NamedSemaphore::Hold hold = semaphore->acquire(1h);
    held = true;
    // And holds it, rather than going on without it.
    const int ticket = ::semctl(*semaphoreSet(name), kHolders, GETVAL);
    EXPECT_TRUE(ticket > 0 && ticket <= kMostTicket) << ticket;
    semaphore->release(hold);
  }
  // A holder that hangs until it is killed, at the latest with this object.
  ChildProcess hangingHolder(std::chrono::milliseconds patience = 1h) {
    Gate held;
    ChildProcess holder([&] {
      (void)semaphore->acquire(patience);
      held.open();
      ::pause();
    });
    held.wait();
    return holder;
  }
  // Runs `body` in a process group of its own and kills all of it when it has not ended within
  // the bound, so that a test whose exclusion or giving back is broken fails instead of hanging.
  static testing::AssertionResult endsWithin(std::chrono::seconds bound,
                                             const std::function<void()>& body) {
    Gate ended;
    ChildProcess group([&] {
      ::setpgid(0, 0);
      body();
      ended.open();
    });
    ::setpgid(group.id(), group.id());
    if (!ended.opensWithin(bound)) {
      ::kill(-group.id(), SIGKILL);
      group.kill();
      return testing::AssertionFailure() << "still at it after " << bound.count() << " s";
    }
    return group.succeeded();
  }
  // Whether another process that comes now is kept waiting. It is looked at until it has the
  // semaphore or waits for it, so that a slow start on a loaded machine is not taken for a wait.
  bool isHeld() {
    const int set = *semaphoreSet(name);
    const int waitingBefore = ::semctl(set, kHolders, GETZCNT);
    Gate had;
    const ChildProcess taker([&] {
      (void)semaphore->acquire(1h);
      had.open();
    });
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (::semctl(set, kHolders, GETZCNT) <= waitingBefore) {
      if (had.opensWithin(1ms) || std::chrono::steady_clock::now() > end) return false;
    }
    return !had.isOpen();
  }

  // Until `count` processes hold the semaphore or wait for it to be free, so that those who come
  // later find them there however slowly they started.
  void untilInLine(int count) {
    const int set = *semaphoreSet(name);
    const auto end = std::chrono::steady_clock::now() + kBound;
    while ((::semctl(set, kHolders, GETVAL) != 0 ? 1 : 0) + ::semctl(set, kHolders, GETZCNT) <
               count &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
  }

  const std::string name = "/TalvoTest" + std::to_string(::getpid());
  os::Result<os::NamedSemaphore> semaphore = os::NamedSemaphore::open(name, 0777);
};

TEST_F(NamedSemaphoreTest, ExcludesOtherProcessesAndUsers) {
  EXPECT_EQ(semaphoreMode(name), 0777);
  writeFile(at("/count"), "");
  EXPECT_TRUE(endsWithin(kBound, [&] {
    EXPECT_TRUE(asUnprivileged([&] {
      auto own = os::NamedSemaphore::open(name, 0777);
      ASSERT_TRUE(own);
      os::NamedSemaphore::Hold hold = own->acquire(1h);
      own->release(hold);
    }));
    EXPECT_TRUE(inProcesses(4, [&](int) {
      auto own = os::NamedSemaphore::open(name, 0777);
      for (int i = 0; i < 50; ++i) {
        const os::SemaphoreGuard guard(&*own, 1h);
        writeFile(at("/count"), readFile(at("/count")) + 'x');
      }
    }));
  }));
  EXPECT_EQ(readFile(at("/count")).size(), 200);
}

TEST_F(NamedSemaphoreTest, AHolderThatDiesGivesItBackAtOnce) {
  for (const bool killed : {false, true}) {
    Gate held;
    ChildProcess holder([&] {
      (void)semaphore->acquire(1h);
      held.open();
      if (killed) ::pause();
    });
    held.wait();
    if (killed) holder.kill();
    EXPECT_TRUE(holder.succeeded() || killed);
    EXPECT_TRUE(isFree()) << "killed: " << killed;
  }
}

// Whether the slow holder lets go at last, lives on or ends, or is killed, the one who took over
// keeps it.
TEST_F(NamedSemaphoreTest, IsTakenOverFromAHolderThatHangsAndStillCountsOneHolder) {
  for (const bool killed : {false, true}) {
    EXPECT_TRUE(endsWithin(kBound, [&] {
      SCOPED_TRACE(killed ? "killed" : "let go");
      Gate held;
      Gate letGo;
      Gate released;
      Gate end;
      ChildProcess holder([&] {
        os::NamedSemaphore::Hold hold = semaphore->acquire(1h);
        held.open();
        letGo.wait();
        semaphore->release(hold);
        released.open();
        end.wait();
      });
      held.wait();
      os::NamedSemaphore::Hold taken = semaphore->acquire(20ms);
      if (killed) {
        holder.kill();
      } else {
        letGo.open();
        released.wait();
        EXPECT_TRUE(isHeld());
        end.open();
        EXPECT_TRUE(holder.succeeded());
      }
      EXPECT_TRUE(isHeld());
      semaphore->release(taken);
      EXPECT_TRUE(isFree());
      EXPECT_TRUE(isFree());
    }));
  }
}

// Two holders in a row hang. Whoever took over from the first has a patience of its own before the
// waiters take over from it in turn, one at a time.
TEST_F(NamedSemaphoreTest, EachTakerHasAPatienceOfItsOwn) {
  const ChildProcess stuck = hangingHolder();
  writeFile(at("/inside"), "");
  std::vector<ChildProcess> waiters;
  for (int waiter = 0; waiter < 2; ++waiter) {
    waiters.emplace_back([&] {
      // Long beside the work, which must end well before twice the patience.
      const os::SemaphoreGuard guard(&*semaphore, 1s);
      writeFile(at("/inside"), readFile(at("/inside")) + "x");
      std::this_thread::sleep_for(150ms);
      writeFile(at("/inside"), readFile(at("/inside")) + "y");
    });
  }
  untilInLine(3);
  const ChildProcess first = hangingHolder(20ms);
  for (ChildProcess& waiter : waiters) EXPECT_TRUE(waiter.succeeded());
  EXPECT_EQ(readFile(at("/inside")), "xyxy");
}

// The takeovers of the set so far, from the bits of its era.
unsigned eraOf(int set) {
  unsigned era = 0;
  for (int bit = 0; bit < 8; ++bit)
    era |= (::semctl(set, kFirstBit + bit, GETVAL) != 0 ? 1U : 0U) << bit;
  return era;
}

// Probes that stop a process just before the library's SETVAL, as a scheduler may.
void pauseAMoment() {
  std::this_thread::sleep_for(300ms);
}

Gate* pausedBeforeSetValue = nullptr;
Gate* resumeAfterPause = nullptr;

void pauseUntilResumed() {
  pausedBeforeSetValue->open();
  resumeAfterPause->wait();
}

// A waiter that looks between a taker's claim and its settle sees one hold, whose patience began
// with the claim: it takes over from that taker, which hangs too, and does not run out of its wait.
TEST_F(NamedSemaphoreTest, ATakeoverSeenMidwayIsOneHold) {
  constexpr auto kPatience = 1s;
  const int set = *semaphoreSet(name);
  EXPECT_TRUE(endsWithin(kBound, [&] {
    const ChildProcess stuck = hangingHolder();
    ChildProcess waiter([&] {
      os::NamedSemaphore::Hold hold = semaphore->acquire(kPatience);
      // Had by taking over from the taker, and not by giving up beside it.
      EXPECT_EQ(eraOf(set), 2U);
      semaphore->release(hold);
    });
    untilInLine(2);
    ChildProcess taker([&] {
      os::NamedSemaphore::setProbeBeforeSetValue(&pauseAMoment);
      (void)semaphore->acquire(20ms);
      ::pause();
    });
    EXPECT_TRUE(waiter.succeeded());
  }));
}

// Emptied twice by another user, under one host's hold and then under the next one's, the
// semaphore is nobody's to both of their releases at once. One of them puts it right, and the
// other, stopped meanwhile, must not empty the hold of a later host.
TEST_F(NamedSemaphoreTest, TwoReleasesThatPutANobodysValueRightLetOneHolderIn) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr auto kPatience = 5s;  // Never reached by these holds.
  const int set = *semaphoreSet(name);
  const auto emptyAsNobody = [&] {
    EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(::semctl(set, kHolders, SETVAL, 0), 0); }));
  };
  EXPECT_TRUE(endsWithin(kBound, [&] {
    Gate aHolds, aRelease, aPaused, aResume, aReleased, aEnd;
    ChildProcess a([&] {
      os::NamedSemaphore::Hold hold = semaphore->acquire(kPatience);
      aHolds.open();
      aRelease.wait();
      pausedBeforeSetValue = &aPaused;
      resumeAfterPause = &aResume;
      os::NamedSemaphore::setProbeBeforeSetValue(&pauseUntilResumed);
      semaphore->release(hold);
      aReleased.open();
      aEnd.wait();
    });
    aHolds.wait();
    emptyAsNobody();
    Gate bHolds, bRelease, bReleased, bEnd;
    ChildProcess b([&] {
      os::NamedSemaphore::Hold hold = semaphore->acquire(kPatience);
      bHolds.open();
      bRelease.wait();
      semaphore->release(hold);
      bReleased.open();
      bEnd.wait();
    });
    bHolds.wait();
    emptyAsNobody();
    aRelease.open();
    aPaused.wait();
    bRelease.open();
    bReleased.wait();
    Gate hHolds;
    ChildProcess h([&] {
      (void)semaphore->acquire(kPatience);
      hHolds.open();
      ::pause();
    });
    // Until the later host is in, where the semaphore was left free, or waits for it.
    while (!hHolds.isOpen() && ::semctl(set, kHolders, GETZCNT) == 0) {
      std::this_thread::sleep_for(1ms);
    }
    aResume.open();
    aReleased.wait();
    hHolds.wait();
    EXPECT_TRUE(isHeld());
    aEnd.open();
    bEnd.open();
    EXPECT_TRUE(a.succeeded());
    EXPECT_TRUE(b.succeeded());
    EXPECT_TRUE(isHeld());
  }));
}

// The waiter's patience ends the test should the release free nothing.
TEST_F(NamedSemaphoreTest, SignalsDoNotEndTheWait) {
  constexpr auto kPatience = 5s;
  os::NamedSemaphore::Hold held = semaphore->acquire(1h);
  const auto former = std::signal(SIGUSR1, [](int) {});
  Gate passed;
  std::jthread waiter([&] {
    const os::SemaphoreGuard guard(&*semaphore, kPatience);
    passed.open();
  });
  for (int signals = 0; signals < 5; ++signals) {
    ::pthread_kill(waiter.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(passed.isOpen());
  semaphore->release(held);
  EXPECT_TRUE(passed.opensWithin(kPatience / 2));
  waiter.join();
  std::signal(SIGUSR1, former);
}

TEST_F(NamedSemaphoreTest, AChildGivesBackNothingOfItsParent) {
  os::NamedSemaphore::Hold held = semaphore->acquire(1h);
  EXPECT_TRUE(ChildProcess([&] {
                os::NamedSemaphore::Hold copy = held;
                semaphore->release(copy);
                semaphore->unlink();
              }).succeeded());
  EXPECT_TRUE(isHeld());
  semaphore->release(held);
  EXPECT_TRUE(isFree());
}

TEST_F(NamedSemaphoreTest, TheLastProcessThatSharesItRemovesIt) {
  auto second = os::NamedSemaphore::open(name, 0777);
  semaphore->unlink();
  EXPECT_TRUE(semaphoreSet(name));
  second->unlink();
  EXPECT_FALSE(semaphoreSet(name));
}

// Another user may do with the set all that its mode allows, and no file stands behind it.
TEST_F(NamedSemaphoreTest, AnotherUserCanSlowItDownButNotBreakIt) {
  TALVO_SKIP_UNLESS_ROOT();
  const int set = *semaphoreSet(name);
  Gate holding;
  Gate done;
  ChildProcess outsider([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      EXPECT_NE(::semctl(set, 0, IPC_RMID), 0);
      writeFile("/dev/shm/sem." + name.substr(1), "");
      (void)os::NamedSemaphore::open(name, 0777)->acquire(1h);
      holding.open();
      done.wait();
    }));
  });
  holding.wait();

  // A hold of the outsider's costs the patience, and no more.
  os::NamedSemaphore::Hold held = semaphore->acquire(20ms);
  // Emptied under the holder: exclusion is lost for a while, and nothing else.
  EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(::semctl(set, kHolders, SETVAL, 0), 0); }));
  semaphore->release(held);
  EXPECT_TRUE(isFree());
  done.open();
  EXPECT_TRUE(outsider.succeeded());
  EXPECT_TRUE(isFree());
}

// What the other user does while it holds the set: no host waits more than twice the patience,
// and the bits of the era come back to 0 or 1.
enum class Meddling { flipsTheEra, overfillsABit };

class MeddlingTest : public NamedSemaphoreTest, public testing::WithParamInterface<Meddling> {};

TEST_P(MeddlingTest, CostsAHostTwoPatiencesAtMost) {
  TALVO_SKIP_UNLESS_ROOT();
  const int set = *semaphoreSet(name);
  Gate holding;
  Gate done;
  ChildProcess outsider([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      (void)os::NamedSemaphore::open(name, 0777)->acquire(1h);
      if (GetParam() == Meddling::overfillsABit) {
        EXPECT_EQ(::semctl(set, kFirstBit, SETVAL, 32767), 0);
      }
      holding.open();
      for (int flip = 0; !done.isOpen(); ++flip) {
        if (GetParam() == Meddling::flipsTheEra) ::semctl(set, kFirstBit + 7, SETVAL, flip % 2);
        (void)::semctl(set, kHolders, SETVAL, 1);
        std::this_thread::sleep_for(15ms);
      }
    }));
  });
  holding.wait();
  constexpr auto kPatience = 20ms;
  Gate answered;
  ChildProcess host([&] {
    EXPECT_LT(timeOf([&] {
                os::NamedSemaphore::Hold hold = semaphore->acquire(kPatience);
                semaphore->release(hold);
              }),
              2 * kPatience + kMomentAfterTheBound);
    answered.open();
  });
  answered.wait();
  EXPECT_TRUE(host.succeeded());
  done.open();
  EXPECT_TRUE(outsider.succeeded());
  for (int bit = kFirstBit; bit < kFirstBit + 8; ++bit) {
    EXPECT_LE(::semctl(set, bit, GETVAL), 1) << bit;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, MeddlingTest,
                         testing::Values(Meddling::flipsTheEra, Meddling::overfillsABit));

// Three in a row, each holding it for more than half the patience. The last waits for the second,
// whose hold began long after the last began to wait, and takes nothing over; counted from its
// first look, its patience would end in the middle of that hold.
TEST_F(NamedSemaphoreTest, AWaiterInLineTakesOverOnlyAHoldThatHasLastedThePatience) {
  // In milliseconds, which its shares below need.
  constexpr std::chrono::milliseconds kPatience = 1s;
  Occupancy inside;
  EXPECT_TRUE(inProcesses(3, [&](int number) {
    untilInLine(number);
    const os::SemaphoreGuard guard(&*semaphore, kPatience);
    inside.enter();
    std::this_thread::sleep_for(kPatience * 3 / 5);
    inside.leave();
  }));
  EXPECT_EQ(inside.most(), 1);
}

// Written into under one hold, the semaphore lets a second holder in. The first one's release must
// not free the second's hold, or one more would be let in from then on, whoever waits.
TEST_F(NamedSemaphoreTest, AHoldThatAnotherUserWroteAwayFreesNobodyElse) {
  TALVO_SKIP_UNLESS_ROOT();
  EXPECT_TRUE(endsWithin(kBound, [&] {
    constexpr auto kPatience = 5s;  // Never reached by these holds.
    const int set = *semaphoreSet(name);
    Occupancy inside;

    Gate aHolds, written, aReleased, aEnd;
    ChildProcess a([&] {
      os::NamedSemaphore::Hold hold = semaphore->acquire(kPatience);
      aHolds.open();
      written.wait();
      semaphore->release(hold);
      aReleased.open();
      aEnd.wait();
    });
    aHolds.wait();
    EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(::semctl(set, kHolders, SETVAL, 0), 0); }));
    Gate bHolds, bRelease;
    ChildProcess b([&] {
      os::NamedSemaphore::Hold hold = semaphore->acquire(kPatience);
      inside.enter();
      bHolds.open();
      bRelease.wait();
      inside.leave();
      semaphore->release(hold);
    });
    bHolds.wait();
    written.open();
    aReleased.wait();

    ChildProcess contenders([&] {
      EXPECT_TRUE(inProcesses(3, [&](int) {
        for (int round = 0; round < 300; ++round) {
          const os::SemaphoreGuard guard(&*semaphore, kPatience);
          inside.enter();
          inside.leave();
        }
      }));
    });
    std::this_thread::sleep_for(50ms);
    bRelease.open();
    EXPECT_TRUE(b.succeeded());
    EXPECT_TRUE(contenders.succeeded());
    EXPECT_EQ(inside.most(), 1);
    // The write forgot the first holder's undo entry, so its release took nothing back, and its
    // end leaves nothing held: the next host does not wait.
    aEnd.open();
    EXPECT_TRUE(a.succeeded());
    constexpr auto kShort = 300ms;
    EXPECT_TRUE(ChildProcess([&] {
                  EXPECT_LT(timeOf([&] {
                              os::NamedSemaphore::Hold hold = semaphore->acquire(kShort);
                              semaphore->release(hold);
                            }),
                            kShort);
                }).succeeded());
    EXPECT_TRUE(isFree());
  }));
}

// Emptied under a hold by an operation that leaves the holder's undo entry in place, the semaphore
// is put right by that holder's release: its later holds hold, and its end frees nobody.
TEST_F(NamedSemaphoreTest, AHoldEmptiedWithoutItsUndoEntryIsPutRightByItsRelease) {
  TALVO_SKIP_UNLESS_ROOT();
  EXPECT_TRUE(endsWithin(kBound, [&] {
    const int set = *semaphoreSet(name);
    Gate aHolds, emptied, aDone, aEnd;
    ChildProcess a([&] {
      os::NamedSemaphore::Hold hold = semaphore->acquire(1h);
      aHolds.open();
      emptied.wait();
      semaphore->release(hold);
      for (int round = 0; round < 200; ++round) {
        os::NamedSemaphore::Hold again = semaphore->acquire(1h);
        ASSERT_NE(::semctl(set, kHolders, GETVAL), 0) << round;
        semaphore->release(again);
      }
      aDone.open();
      aEnd.wait();
    });
    aHolds.wait();
    EXPECT_TRUE(asUnprivileged([&] {
      sembuf empty = {kHolders, static_cast<short>(-::semctl(set, kHolders, GETVAL)), 0};
      EXPECT_EQ(::semop(set, &empty, 1), 0);
    }));
    emptied.open();
    aDone.wait();
    const ChildProcess holder = hangingHolder();
    aEnd.open();
    EXPECT_TRUE(a.succeeded());
    EXPECT_TRUE(isHeld());
  }));
}

// What another user does to a root host's hold, before and after that host lets go. The host's
// undo entry must not outlive its hold: when it ends, the hold then current stays as it is.
struct Writing {
  const char* name;
  std::function<void(int set)> underTheHold;
  std::function<void(int set)> afterTheRelease;
  bool nextHoldsFirst;  // Whether the next host holds before the first one lets go.
};

void flipTheEra(int set) {
  const int bit = kFirstBit + 7;
  ASSERT_EQ(::semctl(set, bit, SETVAL, 1 - ::semctl(set, bit, GETVAL)), 0);
}

// With a plain operation, which clears no undo entry.
void empty(int set) {
  const int value = ::semctl(set, kHolders, GETVAL);
  sembuf emptying = {kHolders, static_cast<short>(-value), IPC_NOWAIT};
  ASSERT_TRUE(value == 0 || ::semop(set, &emptying, 1) == 0);
}

void emptyAndFlipTheEra(int set) {
  empty(set);
  flipTheEra(set);
}

void raiseAndFlipTheEra(int set) {
  sembuf raising = {kHolders, 1, IPC_NOWAIT};
  ASSERT_EQ(::semop(set, &raising, 1), 0);
  flipTheEra(set);
}

class WrittenHoldTest : public NamedSemaphoreTest, public testing::WithParamInterface<Writing> {};

TEST_P(WrittenHoldTest, NeitherTheReleaseNorTheEndOfItsHostFreesAnotherHold) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr auto kPatience = 400ms;
  const int set = *semaphoreSet(name);
  const Writing& writing = GetParam();
  const auto asNobody = [&](const std::function<void(int)>& write) {
    if (write) {
      EXPECT_TRUE(asUnprivileged([&] { write(set); }));
    }
  };
  const auto holdOnce = [&] {
    os::NamedSemaphore::Hold hold = semaphore->acquire(kPatience);
    semaphore->release(hold);
  };
  // Tickets are drawn at random, and some faults show with some pairs only.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(endsWithin(kBound, [&] {
      Gate aHolds, aRelease, aReleased, aEnd;
      ChildProcess a([&] {
        os::NamedSemaphore::Hold hold = semaphore->acquire(kPatience);
        aHolds.open();
        aRelease.wait();
        semaphore->release(hold);
        aReleased.open();
        aEnd.wait();
      });
      Gate bHolds, bRelease;
      std::optional<ChildProcess> b;
      const auto bHoldsNow = [&] {
        b.emplace([&] {
          os::NamedSemaphore::Hold hold = semaphore->acquire(kPatience);
          bHolds.open();
          bRelease.wait();
          semaphore->release(hold);
        });
        bHolds.wait();
      };
      aHolds.wait();
      asNobody(writing.underTheHold);
      std::optional<int> heldBeforeTheRelease;
      if (writing.nextHoldsFirst) {
        bHoldsNow();
        heldBeforeTheRelease = ::semctl(set, kHolders, GETVAL);
      }
      aRelease.open();
      aReleased.wait();
      asNobody(writing.afterTheRelease);
      if (!writing.nextHoldsFirst) bHoldsNow();

      const int held = ::semctl(set, kHolders, GETVAL);
      EXPECT_NE(held, 0);
      if (heldBeforeTheRelease) {
        EXPECT_EQ(held, *heldBeforeTheRelease) << "the first host's release changed the hold";
      }
      aEnd.open();
      EXPECT_TRUE(a.succeeded());
      EXPECT_EQ(::semctl(set, kHolders, GETVAL), held) << "the first host's end changed the hold";
      bRelease.open();
      EXPECT_TRUE(b->succeeded());
      EXPECT_TRUE(ChildProcess([&] {
                    EXPECT_LT(timeOf(holdOnce), kPatience + kMomentAfterTheBound);
                    holdsWithoutWaiting();
                  }).succeeded());
    }));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WrittenHoldTest,
    testing::Values(
        Writing{"EraFlippedWhileItLetsGoThenEmptied", flipTheEra, emptyAndFlipTheEra, false},
        Writing{"EmptiedAndEraFlippedBeforeItLetsGo", emptyAndFlipTheEra, flipTheEra, false},
        Writing{"EmptiedAndHeldByTheNextBeforeItLetsGo", empty, nullptr, true},
        // Looks taken over to the release, and the first host ends before it holds again.
        Writing{"EraAndValueChangedWhileItLetsGoThenEmptied", raiseAndFlipTheEra,
                emptyAndFlipTheEra, false}),
    [](const testing::TestParamInfo<Writing>& info) { return info.param.name; });

// The threads of a process share its undo entries. A hold that another thread of the process took
// over has nothing left to take back when it lets go at last, and the process's end holds nothing.
TEST_F(NamedSemaphoreTest, AThreadThatTookOverFromAnotherOfItsProcessLeavesNothingHeld) {
  constexpr auto kPatience = 200ms;
  // Some faults show with some pairs of tickets only.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(endsWithin(kBound, [&] {
      EXPECT_TRUE(ChildProcess([&] {
                    os::NamedSemaphore::Hold stuck = semaphore->acquire(kPatience);
                    os::NamedSemaphore::Hold taken;
                    std::thread([&] { taken = semaphore->acquire(kPatience); }).join();
                    semaphore->release(stuck);
                    semaphore->release(taken);
                  }).succeeded());
      EXPECT_TRUE(ChildProcess([&] { holdsWithoutWaiting(); }).succeeded());
    }));
  }
}

// The holder of a value that another user set lets go, which leaves that value as it was. A waiter
// takes that for no new hold, and takes over once the value has stood for its patience.
TEST_F(NamedSemaphoreTest, AReleaseThatLeavesTheValueIsNoNewHoldToAWaiter) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr std::chrono::milliseconds kPatience = 1s;
  const int set = *semaphoreSet(name);
  EXPECT_TRUE(endsWithin(kBound, [&] {
    Gate aHolds, aRelease, aEnd;
    ChildProcess a([&] {
      os::NamedSemaphore::Hold hold = semaphore->acquire(kPatience);
      aHolds.open();
      aRelease.wait();
      semaphore->release(hold);
      aEnd.wait();
    });
    aHolds.wait();
    EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(::semctl(set, kHolders, SETVAL, 1), 0); }));
    const auto holdOnce = [&] {
      os::NamedSemaphore::Hold hold = semaphore->acquire(kPatience);
      semaphore->release(hold);
    };
    ChildProcess waiter([&] { EXPECT_LT(timeOf(holdOnce), kPatience + kMomentAfterTheBound); });
    std::this_thread::sleep_for(kPatience * 4 / 5);
    aRelease.open();
    EXPECT_TRUE(waiter.succeeded());
    aEnd.open();
    EXPECT_TRUE(a.succeeded());
    EXPECT_TRUE(ChildProcess([&] { holdsWithoutWaiting(); }).succeeded());
  }));
}

// Whatever another user writes into any semaphore of the set and leaves there, the next host is
// kept out for one patience at most, and then all is as before.
class LeftBehindTest : public NamedSemaphoreTest,
                       public testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(LeftBehindTest, CostsTheNextHostOnePatienceAtMostAndLaterOnesNothing) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr auto kPatience = 400ms;
  const auto [number, value] = GetParam();
  const int set = *semaphoreSet(name);
  EXPECT_TRUE(endsWithin(kBound, [&] {
    EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(::semctl(set, number, SETVAL, value), 0); }));

    const auto holdOnce = [&] {
      os::NamedSemaphore::Hold hold = semaphore->acquire(kPatience);
      semaphore->release(hold);
    };
    // Past these, the holds below would wait for a semaphore that stays taken.
    ASSERT_TRUE(ChildProcess([&] {
                  EXPECT_LT(timeOf(holdOnce), kPatience + kMomentAfterTheBound);
                  holdsWithoutWaiting();
                }).succeeded());
    ASSERT_TRUE(ChildProcess([&] { holdsWithoutWaiting(); }).succeeded());

    Occupancy inside;
    EXPECT_TRUE(inProcesses(2, [&](int) {
      for (int round = 0; round < 200; ++round) {
        const os::SemaphoreGuard guard(&*semaphore, 1h);
        ASSERT_EQ(inside.enter(), 1);
        inside.leave();
      }
    }));
    EXPECT_EQ(::semctl(set, kHolders, GETVAL), 0);
    EXPECT_TRUE(isFree());
  }));
}

INSTANTIATE_TEST_SUITE_P(EachSemaphoreAndValue, LeftBehindTest,
                         testing::Combine(testing::Range(0, 10),
                                          testing::Values(0, 2, 32766, 32767)));

// The maker of a set may close it to looks while leaving it open to steps. A host that is not root
// then cannot see what was written under its hold, and must still take its entry back.
TEST_F(NamedSemaphoreTest, AHoldOfAHostShutOutOfLooksFreesNoOtherHold) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr uid_t kOtherUser = 4242;
  ASSERT_EQ(::semctl(*semaphoreSet(name), 0, IPC_RMID), 0);
  EXPECT_TRUE(asUnprivileged(
      [&] { EXPECT_NE(::semget(os::NamedSemaphore::keyOf(name), 10, IPC_CREAT | 0777), -1); }));
  const int set = *semaphoreSet(name);
  EXPECT_TRUE(endsWithin(kBound, [&] {
    Gate holds;
    Gate release;
    Gate released;
    Gate end;
    ChildProcess first([&] {
      ASSERT_EQ(::setgroups(0, nullptr), 0);
      ASSERT_EQ(::setresgid(kOtherUser, kOtherUser, kOtherUser), 0);
      ASSERT_EQ(::setresuid(kOtherUser, kOtherUser, kOtherUser), 0);
      auto own = os::NamedSemaphore::open(name, 0777);
      ASSERT_TRUE(own);
      os::NamedSemaphore::Hold hold = own->acquire(400ms);
      holds.open();
      release.wait();
      own->release(hold);
      released.open();
      end.wait();
    });
    holds.wait();
    EXPECT_TRUE(asUnprivileged([&] {
      empty(set);
      semid_ds state{};
      ASSERT_EQ(::semctl(set, 0, IPC_STAT, &state), 0);
      state.sem_perm.mode = 0222;
      ASSERT_EQ(::semctl(set, 0, IPC_SET, &state), 0);
    }));
    Gate nextHolds;
    Gate nextReleases;
    ChildProcess next([&] {
      os::NamedSemaphore::Hold hold = semaphore->acquire(400ms);
      nextHolds.open();
      nextReleases.wait();
      semaphore->release(hold);
    });
    nextHolds.wait();
    const int held = ::semctl(set, kHolders, GETVAL);
    EXPECT_NE(held, 0);
    release.open();
    released.wait();
    end.open();
    EXPECT_TRUE(first.succeeded());
    EXPECT_EQ(::semctl(set, kHolders, GETVAL), held) << "the first host's end freed the hold";
    nextReleases.open();
    EXPECT_TRUE(next.succeeded());
  }));
}

TEST_F(NamedSemaphoreTest, ASetThatAnotherUserShapedIsRefused) {
  TALVO_SKIP_UNLESS_ROOT();
  semaphore->unlink();
  ASSERT_FALSE(semaphoreSet(name));
  EXPECT_TRUE(asUnprivileged(
      [&] { EXPECT_NE(::semget(os::NamedSemaphore::keyOf(name), 4000, IPC_CREAT | 0777), -1); }));
  EXPECT_FALSE(os::NamedSemaphore::open(name, 0777));
}

// The set can go under a process that shares it, for instance when another user has changed the
// count of sharers; the process then shares the new one with those who came later.
TEST_F(NamedSemaphoreTest, ASharerJoinsTheSetAgainThatWasRemovedUnderIt) {
  ASSERT_EQ(::semctl(*semaphoreSet(name), 0, IPC_RMID), 0);
  auto later = os::NamedSemaphore::open(name, 0777);
  ASSERT_TRUE(later);
  os::NamedSemaphore::Hold held = later->acquire(1h);
  EXPECT_TRUE(isHeld());
  later->release(held);
  EXPECT_TRUE(isFree());
}

// A sequence that fills its room is done whole, and one longer than that is refused as a whole:
// nothing of it is done. The step past the room looks at the value only, so that a sequence that
// wrote it anyway over what it keeps would still be done in part, and show it.
TEST_F(NamedSemaphoreTest, StepsBeyondTheirRoomAreRefusedAndNoneIsDone) {
  const int set = *semaphoreSet(name);
  os::Steps steps;
  for (std::size_t step = 0; step < os::Steps::kCapacity; ++step) steps.add({kHolders, +1, 0});
  ASSERT_TRUE(steps.apply(set));
  EXPECT_EQ(::semctl(set, kHolders, GETVAL), static_cast<int>(os::Steps::kCapacity));
  steps.add({kHolders, 0, 0});
  EXPECT_TRUE(steps.apply(set).is(std::errc::argument_list_too_long));
  EXPECT_TRUE(
      steps.applyBy(set, std::chrono::steady_clock::now()).is(std::errc::argument_list_too_long));
  EXPECT_EQ(::semctl(set, kHolders, GETVAL), static_cast<int>(os::Steps::kCapacity));
}

TEST_F(NamedSemaphoreTest, ATakerThatDiesGivesItBackAtOnce) {
  const ChildProcess stuck = hangingHolder();
  hangingHolder(20ms).kill();
  EXPECT_TRUE(isFree());
}

}  // namespace
}  // namespace talvo::test
