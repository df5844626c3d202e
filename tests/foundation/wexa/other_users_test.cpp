#include <sys/sem.h>

#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/foundation/wexa/log_fixture.h"
#include "tests/support/lock_waits.h"

namespace talvo::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

constexpr unsigned short kLock = 1;

// What another user can do to a log's lock, which everybody may change.
enum class Hold { setToZero, takeAndStay };

class LogLockOfOtherUsersTest : public LogTest, public testing::WithParamInterface<Hold> {
 protected:
  // Keeps the lock of `set` as another user until `letGo` opens. A lock that was taken comes back
  // as that user's process ends.
  static void keepAsAnotherUser(int set, Gate& holding, const Gate& letGo) {
    EXPECT_TRUE(asUnprivileged([&] {
      sembuf take = {kLock, -1, SEM_UNDO};
      const bool zero = GetParam() == Hold::setToZero;
      ASSERT_EQ(zero ? ::semctl(set, kLock, SETVAL, 0) : ::semop(set, &take, 1), 0);
      holding.open();
      letGo.wait();
      if (zero) {
        EXPECT_EQ(::semctl(set, kLock, SETVAL, 1), 0);
      }
    }));
  }

  ShortLockWaits waits{300ms};
};

TEST_P(LogLockOfOtherUsersTest, CostsOneBoundAndThenNoRecordsOnceItIsFree) {
  OpenLog log(path);
  Gate holding;
  Gate letGo;
  std::jthread other([&] { keepAsAnotherUser(setOf(path), holding, letGo); });
  holding.wait();

  const auto first = timeOf([&] { log.logger.info("dropped"); });
  EXPECT_GE(first, waits.bound());
  EXPECT_LT(first, waits.bound() + kMomentAfterTheBound);
  EXPECT_LT(timeOf([&] { log.logger.info("dropped at once"); }), waits.bound() / 2);
  EXPECT_EQ(readFile(path), "");

  letGo.open();
  other.join();
  log.logger.info("written");
  log.logger.info("and the next");
  EXPECT_THAT(messagesIn(path), ElementsAre("written", "and the next"));
}

INSTANTIATE_TEST_SUITE_P(Ways, LogLockOfOtherUsersTest,
                         testing::Values(Hold::setToZero, Hold::takeAndStay));

// Whatever another user writes into either semaphore of a log's lock and leaves there, the next
// record waits one bound at most and is written, and then all is as before.
class LeftInALogLockTest : public LogTest,
                           public testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(LeftInALogLockTest, CostsTheNextRecordOneBoundAtMostAndLaterOnesNothing) {
  TALVO_SKIP_UNLESS_ROOT();
  const ShortLockWaits waits(300ms);
  const auto [number, value] = GetParam();
  OpenLog log(path);
  const int set = setOf(path);
  EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(::semctl(set, number, SETVAL, value), 0); }));

  EXPECT_LT(timeOf([&] { log.logger.info("first"); }), waits.bound() + kMomentAfterTheBound);
  EXPECT_LT(timeOf([&] { log.logger.info("next"); }), waits.bound() / 2);
  EXPECT_TRUE(ChildProcess([&] {
                OpenLog later(path, "later");
                EXPECT_LT(timeOf([&] { later.logger.info("later"); }), waits.bound() / 2);
              }).succeeded());

  Occupancy inside;
  EXPECT_TRUE(inProcesses(2, [&](int) {
    wexa::BinaryLock own;
    ASSERT_TRUE(own.create(path, kLockProject));
    for (int round = 0; round < 200; ++round) {
      ASSERT_TRUE(own.wait());
      ASSERT_EQ(inside.enter(), 1);
      inside.leave();
      ASSERT_TRUE(own.release());
    }
  }));
  // With the count of users written over, the last of those two may have removed the set, and the
  // host joins a new one.
  log.logger.info("last");
  EXPECT_THAT(messagesIn(path), ElementsAre("first", "next", "later", "last"));
  EXPECT_EQ(::semctl(setOf(path), kLock, GETVAL), 1);
}

INSTANTIATE_TEST_SUITE_P(EachSemaphoreAndValue, LeftInALogLockTest,
                         testing::Combine(testing::Values(0, 1),
                                          testing::Values(0, 2, 32766, 32767)));

// Written into under one hold, the lock is left with an undo entry that matches no hold. As its
// process ends, the lock seems left at 0 by it, while another holds it: that holder is still
// waited for, and not passed.
TEST_F(LogTest, AHolderIsWaitedForWhenAnEarlierHoldWasWrittenInto) {
  TALVO_SKIP_UNLESS_ROOT();
  const ShortLockWaits waits(2s);
  writeFile(path, "");
  Gate aHolds, written, aGaveBack, aEnd;
  ChildProcess a([&] {
    wexa::BinaryLock lock;
    ASSERT_TRUE(lock.create(path, kLockProject) && lock.wait());
    aHolds.open();
    written.wait();
    EXPECT_TRUE(lock.release());
    aGaveBack.open();
    aEnd.wait();
    // Without leaving the set, as a killed host would.
    ::_exit(testing::Test::HasFailure() ? 1 : 0);
  });
  aHolds.wait();
  const int set = setOf(path);
  EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(::semctl(set, kLock, SETVAL, 0), 0); }));
  written.open();
  aGaveBack.wait();
  Gate bHolds, bLetGo;
  ChildProcess b([&] {
    wexa::BinaryLock lock;
    ASSERT_TRUE(lock.create(path, kLockProject) && lock.wait());
    bHolds.open();
    bLetGo.wait();
    EXPECT_TRUE(lock.release());
  });
  bHolds.wait();
  const pid_t aId = a.id();
  aEnd.open();
  EXPECT_TRUE(a.succeeded());
  ASSERT_EQ(::semctl(set, kLock, GETPID), aId);

  constexpr auto kHold = 300ms;
  wexa::BinaryLock lock;
  ASSERT_TRUE(lock.create(path, kLockProject));
  const auto start = std::chrono::steady_clock::now();
  const std::jthread letGo([&] {
    std::this_thread::sleep_for(kHold);
    bLetGo.open();
  });
  EXPECT_TRUE(lock.wait());
  EXPECT_GE(std::chrono::steady_clock::now() - start, kHold);
  EXPECT_TRUE(lock.release());
  EXPECT_TRUE(b.succeeded());
}

// Freed by another user under a hold, the lock is not given back a second time, and the holder's
// end frees nobody else's hold.
TEST_F(LogTest, AGiveBackAfterAnotherUserFreedTheLockAddsNothing) {
  TALVO_SKIP_UNLESS_ROOT();
  writeFile(path, "");
  Gate holds, written, released, end;
  ChildProcess holder([&] {
    wexa::BinaryLock lock;
    ASSERT_TRUE(lock.create(path, kLockProject) && lock.wait());
    holds.open();
    written.wait();
    EXPECT_FALSE(lock.release());
    released.open();
    end.wait();
    // Without leaving the set, as a killed host would.
    ::_exit(testing::Test::HasFailure() ? 1 : 0);
  });
  holds.wait();
  const int set = setOf(path);
  EXPECT_TRUE(asUnprivileged([&] {
    sembuf free = {kLock, +1, 0};
    EXPECT_EQ(::semop(set, &free, 1), 0);
  }));
  written.open();
  released.wait();
  EXPECT_EQ(::semctl(set, kLock, GETVAL), 1);

  wexa::BinaryLock lock;
  wexa::BinaryLock other;
  ASSERT_TRUE(lock.create(path, kLockProject) && other.create(path, kLockProject));
  ASSERT_TRUE(lock.wait());
  end.open();
  EXPECT_TRUE(holder.succeeded());
  EXPECT_FALSE(other.signal());
  EXPECT_TRUE(lock.release());
  EXPECT_EQ(::semctl(set, kLock, GETVAL), 1);
}

// What another user does once to a log's lock before it goes. Whatever that is, every record of
// the root hosts is written, the first within one bound and the later ones at once.
struct Leaving {
  const char* name;
  // Done as the unprivileged user on the lock's key, before the host registers or while it is
  // registered, and then the user stays for `stay` bounds before it ends.
  enum { before, during } when;
  int semaphores;  // of a set made under the key; 0 for none
  bool setToZero;
  double stay;

  friend void PrintTo(const Leaving& leaving, std::ostream* out) { *out << leaving.name; }
};

class LeftByAnotherUserTest : public LogTest, public testing::WithParamInterface<Leaving> {
 protected:
  void act(key_t key, int set, Gate& done) const {
    const Leaving& leaving = GetParam();
    const auto stay =
        std::chrono::duration_cast<std::chrono::milliseconds>(waits.bound() * leaving.stay);
    EXPECT_TRUE(asUnprivileged([&] {
      if (leaving.semaphores > 0) {
        const int made = ::semget(key, leaving.semaphores, IPC_CREAT | IPC_EXCL | 0666);
        ASSERT_NE(made, -1);
        // Used once, so that it passes for a set that its creator has readied.
        sembuf touch = {static_cast<unsigned short>(leaving.semaphores - 1), +1, 0};
        ASSERT_EQ(::semop(made, &touch, 1), 0);
      }
      if (leaving.setToZero) {
        ASSERT_EQ(::semctl(set, kLock, SETVAL, 0), 0);
      }
      done.open();
      std::this_thread::sleep_for(stay);
    }));
  }

  ShortLockWaits waits{300ms};
};

TEST_P(LeftByAnotherUserTest, DropsNoRecordAndCostsOneBoundAtMost) {
  TALVO_SKIP_UNLESS_ROOT();
  const Leaving& leaving = GetParam();
  writeFile(path, "");
  const key_t key = ::ftok(path.c_str(), kLockProject);
  std::optional<OpenLog> log;
  if (leaving.when == Leaving::during) log.emplace(path);
  Gate done;
  std::jthread other([&] { act(key, setOf(path), done); });
  done.wait();
  if (leaving.when == Leaving::before) log.emplace(path);

  std::vector<std::string> written;
  for (int record = 0; record < 10; ++record) {
    written.push_back("record " + std::to_string(record));
    const auto took = timeOf([&] { log->logger.info("%s", written.back().c_str()); });
    EXPECT_LT(took, record == 0 ? waits.bound() + kMomentAfterTheBound : waits.bound() / 2)
        << written.back();
  }
  other.join();
  EXPECT_TRUE(ChildProcess([&] {
                OpenLog later(path, "later");
                EXPECT_LT(timeOf([&] { later.logger.info("later"); }), waits.bound() / 2);
              }).succeeded());
  written.emplace_back("later");
  EXPECT_EQ(messagesIn(path), written);
  log.reset();
  if (const int set = setOf(path); set != -1) ::semctl(set, 0, IPC_RMID);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LeftByAnotherUserTest,
    testing::Values(Leaving{"SetOfOne", Leaving::before, 1, false, 0},
                    Leaving{"SetOfThree", Leaving::before, 3, false, 0},
                    Leaving{"ZeroByAWriterThatStaysAMoment", Leaving::during, 0, true, 0.5}),
    [](const testing::TestParamInfo<Leaving>& info) { return std::string(info.param.name); });

// A writer that stays at the lock it left at 0 for longer than a wait costs records while it stays,
// and nothing once it has ended: the records that only try the lock then take it.
TEST_F(LogTest, ALockLeftAtZeroIsTakenAtOnceWhenItsWriterEndsAfterAWait) {
  TALVO_SKIP_UNLESS_ROOT();
  const ShortLockWaits waits(300ms);
  OpenLog log(path);
  const int set = setOf(path);
  Gate left;
  Gate end;
  std::jthread other([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      ASSERT_EQ(::semctl(set, kLock, SETVAL, 0), 0);
      left.open();
      end.wait();
    }));
  });
  left.wait();
  const auto first = timeOf([&] { log.logger.info("dropped"); });
  EXPECT_GE(first, waits.bound());
  EXPECT_LT(first, waits.bound() + kMomentAfterTheBound);
  EXPECT_LT(timeOf([&] { log.logger.info("dropped at once"); }), waits.bound() / 2);
  end.open();
  other.join();

  EXPECT_LT(timeOf([&] { log.logger.info("after"); }), waits.bound() / 2);
  EXPECT_TRUE(ChildProcess([&] {
                OpenLog later(path, "later");
                EXPECT_LT(timeOf([&] { later.logger.info("later"); }), waits.bound() / 2);
              }).succeeded());
  EXPECT_THAT(messagesIn(path), ElementsAre("after", "later"));
}

// Of several hosts whose waits for a lock left at 0 end together, one takes it, and the others wait
// for it and are written.
TEST_F(LogTest, ALockLeftAtZeroHasOneTakerAndTheOthersWaitForIt) {
  TALVO_SKIP_UNLESS_ROOT();
  const ShortLockWaits waits(200ms);
  writeFile(path, "");
  wexa::BinaryLock keeper;
  ASSERT_TRUE(keeper.create(path, kLockProject));
  const int set = setOf(path);
  Occupancy inside;
  const auto host = [&](int) {
    wexa::BinaryLock own;
    ASSERT_TRUE(own.create(path, kLockProject));
    ASSERT_TRUE(waits.withinBound([&] { return own.wait(); }));
    inside.enter();
    std::this_thread::sleep_for(1ms);
    inside.leave();
    EXPECT_TRUE(own.release());
  };
  for (int round = 0; round < 10; ++round) {
    EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(::semctl(set, kLock, SETVAL, 0), 0); }));
    EXPECT_TRUE(inProcesses(8, host)) << "round " << round;
    EXPECT_EQ(::semctl(set, kLock, GETVAL), 1);
  }
  EXPECT_EQ(inside.most(), 1);
}

// Who made the set may remove it and make a new one that nobody has freed yet; joining that costs
// the bound too, and not the patience with a creator.
TEST_F(LogTest, ASetThatItsMakerMakesAgainCostsOneBound) {
  TALVO_SKIP_UNLESS_ROOT();
  const ShortLockWaits waits(300ms);
  writeFile(path, "");
  ::chmod(path.c_str(), 0666);
  ::chmod(folder.c_str(), 0777);
  const key_t key = ::ftok(path.c_str(), kLockProject);
  Gate made;
  Gate remade;
  Gate done;
  std::jthread other([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      sembuf free = {kLock, +1, 0};
      const int set = ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666);
      ASSERT_NE(set, -1);
      ASSERT_EQ(::semop(set, &free, 1), 0);
      made.open();
      remade.wait();
      ASSERT_EQ(::semctl(set, 0, IPC_RMID), 0);
      ASSERT_NE(::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666), -1);
      done.open();
    }));
  });
  made.wait();
  OpenLog log(path);
  remade.open();
  done.wait();
  const auto took = timeOf([&] { log.logger.info("dropped"); });
  EXPECT_LT(took, waits.bound() + kMomentAfterTheBound);
  other.join();
  if (const int set = setOf(path); set != -1) ::semctl(set, 0, IPC_RMID);
}

}  // namespace
}  // namespace talvo::test
