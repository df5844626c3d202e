/*
 * Drives BinaryLock from several objects, threads and processes, and checks its effect in the
 * System V semaphore set that belongs to a file. In that set, semaphore 0 counts the users and
 * semaphore 1 is the lock, 1 when free and 0 when held. Tests look at the raw values through
 * `ask`, and some prepare a set by hand to stage a moment that is hard to hit by timing. The set
 * is found by the file's path, so the file has to exist first.
 */
#include <csignal>
#include <thread>

#include "tests/foundation/wexa/log_fixture.h"

namespace talvo::test {
namespace {

using namespace std::chrono_literals;
using wexa::BinaryLock;

constexpr int kUsers = 0;
constexpr int kLock = 1;

class BinaryLockTest : public LogTest {
 protected:
  // ftok needs an existing file to make a key from.
  BinaryLockTest() { writeFile(path, ""); }

  int ask(int semaphore, int question) const { return ::semctl(setOf(path), semaphore, question); }
  // GETNCNT tells how many are blocked until the lock's value rises, so this returns once a waiter
  // really sleeps in the kernel.
  void awaitWaiter() const {
    while (ask(kLock, GETNCNT) == 0) std::this_thread::sleep_for(1ms);
  }
  // As a creator has it before its second step.
  int makeBareSet() const {
    // On Linux both values of a new set start at 0, so its lock looks held and nobody is counted.
    return ::semget(::ftok(path.c_str(), kLockProject), 2, IPC_CREAT | 0666);
  }

  BinaryLock lock;
  BinaryLock other;
};

TEST_F(BinaryLockTest, DoesNothingWithoutASet) {
  EXPECT_FALSE(lock.create(at("/missing"), kLockProject));
  EXPECT_FALSE(lock.wait());
  EXPECT_FALSE(lock.signal());
  EXPECT_FALSE(lock.release());
  EXPECT_EQ(lock.getReferenceCount(), -1);
  EXPECT_TRUE(lock.finalize());
}

TEST_F(BinaryLockTest, CountsItsUsersAndGoesWithTheLast) {
  ASSERT_TRUE(lock.create(path, kLockProject));
  // A second create on the same object must not count again: the two objects give 2, not 3. The
  // forked child's finalize must not lower that number either.
  ASSERT_TRUE(lock.create(path, kLockProject));
  ASSERT_TRUE(other.create(path, kLockProject));
  EXPECT_TRUE(ChildProcess([&] { EXPECT_TRUE(lock.finalize()); }).succeeded());
  EXPECT_EQ(lock.getReferenceCount(), 2);

  EXPECT_FALSE(lock.release());
  EXPECT_TRUE(lock.signal());
  EXPECT_FALSE(other.signal());
  EXPECT_TRUE(lock.finalize());
  EXPECT_EQ(ask(kUsers, GETVAL), 1);
  // However often it is signalled, the lock must stand at 1; a 2 would let two holders in.
  EXPECT_EQ(ask(kLock, GETVAL), 1);
  EXPECT_TRUE(other.finalize());
  EXPECT_EQ(setOf(path), -1);
}

TEST_F(BinaryLockTest, AForkedChildGivesBackItsOwnHoldAndNotItsParents) {
  ASSERT_TRUE(lock.create(path, kLockProject) && lock.wait());
  EXPECT_TRUE(ChildProcess([&] {
                // The child's copy of the object remembers a hold that belongs to the parent
                // process, so release must fail and leave the value at 0.
                EXPECT_FALSE(lock.release());
                EXPECT_EQ(ask(kLock, GETVAL), 0);
              }).succeeded());
  EXPECT_TRUE(lock.release());
  EXPECT_TRUE(ChildProcess([&] {
                // Here the child takes the lock itself, and finalize has to give back the hold
                // along with the use.
                EXPECT_TRUE(lock.wait() && lock.finalize());
                EXPECT_EQ(ask(kLock, GETVAL), 1);
              }).succeeded());
}

TEST_F(BinaryLockTest, StaysFreeWhenItsLastUserMayNotRemoveIt) {
  TALVO_SKIP_UNLESS_ROOT();
  ASSERT_TRUE(lock.create(path, kLockProject));
  // With the count set to 0, `other` becomes the sole counted user, so its finalize tries to
  // remove a set that root owns and is refused.
  ASSERT_EQ(::semctl(setOf(path), kUsers, SETVAL, 0), 0);
  EXPECT_TRUE(asUnprivileged([&] {
    ASSERT_TRUE(other.create(path, kLockProject));
    EXPECT_FALSE(other.finalize());
    EXPECT_EQ(ask(kLock, GETVAL), 1);
  }));
}

TEST_F(BinaryLockTest, StillServesWhenLeakedCountsHaveReachedTheLimit) {
  ASSERT_TRUE(lock.create(path, kLockProject));
  // 32767 is the highest value a Linux semaphore can take, so one more user cannot be counted, yet
  // create must succeed.
  ASSERT_EQ(::semctl(setOf(path), kUsers, SETVAL, 32767), 0);
  EXPECT_TRUE(other.create(path, kLockProject));
  EXPECT_TRUE(other.signal());
}

TEST_F(BinaryLockTest, AKilledHolderStopsNobody) {
  OpenLog log(path);
  Gate holding;
  ChildProcess holder([&] {
    ASSERT_TRUE(lock.create(path, kLockProject) && lock.wait());
    holding.open();
    ::pause();
  });
  holding.wait();
  // The record has to block on the dead-to-be holder's lock. SIGKILL runs no destructors, so the
  // lock must come free without the holder's help.
  std::jthread writer([&] { log.logger.info("after"); });
  awaitWaiter();
  EXPECT_EQ(readFile(path), "");
  holder.kill();
  writer.join();
  EXPECT_THAT(messagesIn(path), testing::ElementsAre("after"));
}

TEST_F(BinaryLockTest, AWaitOutlastsSignalsAndTheRemovalOfItsSet) {
  ASSERT_TRUE(lock.create(path, kLockProject) && other.create(path, kLockProject) && lock.wait());
  // By default SIGUSR1 ends the process; an empty handler merely interrupts the blocked semaphore
  // call.
  const auto former = std::signal(SIGUSR1, [](int) {});
  std::jthread waiter([&] { EXPECT_TRUE(other.wait()); });
  for (int signals = 0; signals < 5; ++signals) {
    awaitWaiter();
    ::pthread_kill(waiter.native_handle(), SIGUSR1);
    // Gives the interrupted wait time to leave the kernel, so that the next awaitWaiter sees it
    // blocked anew.
    std::this_thread::sleep_for(2ms);
  }
  ::semctl(setOf(path), 0, IPC_RMID);
  waiter.join();
  std::signal(SIGUSR1, former);

  // What was held in the old set is not given to the new one.
  EXPECT_FALSE(lock.release());
  EXPECT_FALSE(lock.signal());
  EXPECT_EQ(lock.getReferenceCount(), 2);
}

TEST_F(BinaryLockTest, LeavesANewSetToItsCreator) {
  const int set = makeBareSet();
  std::jthread joiner([&] { EXPECT_TRUE(lock.create(path, kLockProject)); });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ask(kLock, GETVAL), 0);
  sembuf countButKeepHeld{kUsers, +1, 0};
  // Counts one user and leaves the lock at 0, as a creator that holds it would. The joiner can
  // then finish, which makes the count 2.
  ASSERT_EQ(::semop(set, &countButKeepHeld, 1), 0);
  joiner.join();
  EXPECT_EQ(lock.getReferenceCount(), 2);
  EXPECT_FALSE(lock.signal());
}

TEST_F(BinaryLockTest, DoesNotFreeTheLockOfASetThatIsBeingRemoved) {
  const int set = makeBareSet();
  // The steps run in order and as one, so the values end at 0 again, but the set now has a
  // last-operation time and no longer looks new.
  sembuf freeAndTake[] = {{kLock, +1, 0}, {kLock, -1, 0}};
  ASSERT_EQ(::semop(set, freeAndTake, 2), 0);
  ASSERT_TRUE(lock.create(path, kLockProject));
  EXPECT_FALSE(lock.signal());
  ::semctl(set, 0, IPC_RMID);
  EXPECT_TRUE(lock.signal());
}

TEST_F(BinaryLockTest, StandsInForACreatorThatDied) {
  ASSERT_NE(makeBareSet(), -1);
  ASSERT_TRUE(inProcesses(3, [&](int) { EXPECT_TRUE(lock.create(path, kLockProject)); }));
  EXPECT_EQ(ask(kUsers, GETVAL), 3);
  // Three processes meet the unfinished set at once. A value of 1 shows that it was freed once and
  // not by each of them.
  EXPECT_EQ(ask(kLock, GETVAL), 1);
}

TEST_F(BinaryLockTest, HasOneHolderWhileItsSetComesAndGoes) {
  Occupancy holders;
  EXPECT_TRUE(inProcesses(3, [&](int) {
    for (int round = 0; round < 3000; ++round) {
      // Being destroyed at the end of each round, this object often takes the set with it while
      // the other processes are joining or waiting.
      BinaryLock own;
      ASSERT_TRUE(own.create(path, kLockProject) && own.wait());
      ASSERT_EQ(holders.enter(), 1);
      holders.leave();
      ASSERT_TRUE(own.release());
    }
  }));
  EXPECT_EQ(setOf(path), -1);
}

}  // namespace
}  // namespace talvo::test
