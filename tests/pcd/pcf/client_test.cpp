/*
 * Drives the PCFClient calls and their sessions over the master store, from one thread, several
 * threads and several processes. The sessions share one System V semaphore set, which appears with
 * the first of them and goes with the last. Tests of contention put the other side in a
 * ChildProcess, and Gates order the two: one opens once the semaphore is held, another once the
 * checks are done. Timed checks measure against the patience that a session is constructed with.
 * Where a test needs a different user, asUnprivileged plays it.
 */
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "pcd/pcf/session.h"
#include "pcd/pcf/store_semaphore.h"
#include "tests/pcd/pcf/master_store.h"
#include "tests/support/lock_waits.h"
#include "tests/support/semaphores.h"

namespace talvo::test {
namespace {

using namespace std::chrono_literals;
using namespace pcf;
using PcfClientTest = MasterStore;

// NamedSemaphore::keyOf turns this name into the key of the System V set, so a test can reach the
// same set as the sessions it watches.
constexpr const char* kSemaphore = "/PcfClientSemaphore";

TEST_F(PcfClientTest, RefusesNullAndEmptyArguments) {
  install(kAlpha);
  const char* hive = kAlpha.c_str();
  const Session session;
  PCFClientSession* open = session.handle();
  std::string value;
  std::vector<std::string> list;

  // The session or the output pointer is null in each of these calls while the strings are usable,
  // so a 4 comes from the pointer.
  EXPECT_THAT((std::vector{
                  PCFClientCreateSession(nullptr),
                  PCFClientCloseSession(nullptr, true),
                  PCFClientCommitSession(nullptr),
                  PCFClientLoadConfigXML(nullptr, "path", false, false),
                  PCFClientGetValueForKeyInSubDomain(nullptr, &value, 9, "k", hive),
                  PCFClientGetValueForKeyInSubDomain(open, nullptr, 9, "k", hive),
                  PCFClientSetValueForKeyInSubDomain(nullptr, "v", "k", hive),
                  PCFClientRemoveKeyInSubDomain(nullptr, "k", hive),
                  PCFClientRemoveAllKeysInSubDomain(nullptr, hive),
                  PCFClientAllKeysInSubDomain(nullptr, &list, hive),
                  PCFClientAllKeysInSubDomain(open, nullptr, hive),
                  PCFClientAllSubDomains(nullptr, &list),
                  PCFClientAllSubDomains(open, nullptr),
                  PCFClientUsingFile(nullptr),
              }),
              testing::Each(4));

  // Here the session is open and one string at a time is bad. Null and empty must get the same
  // answer, for a value as well as for a key or a subdomain.
  for (const char* bad : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_THAT((std::vector{
                    PCFClientLoadConfigXML(open, bad, false, false),
                    PCFClientGetValueForKeyInSubDomain(open, &value, 9, bad, hive),
                    PCFClientGetValueForKeyInSubDomain(open, &value, 9, "k", bad),
                    PCFClientSetValueForKeyInSubDomain(open, bad, "k", hive),
                    PCFClientSetValueForKeyInSubDomain(open, "v", bad, hive),
                    PCFClientSetValueForKeyInSubDomain(open, "v", "k", bad),
                    PCFClientRemoveKeyInSubDomain(open, bad, hive),
                    PCFClientRemoveKeyInSubDomain(open, "k", bad),
                    PCFClientRemoveAllKeysInSubDomain(open, bad),
                    PCFClientAllKeysInSubDomain(open, &list, bad),
                }),
                testing::Each(4));
  }
}

TEST_F(PcfClientTest, ClosingCommitsOnlyWhenAsked) {
  install(kAlpha);
  // Returns the result of closing, not of setting: the set succeeds in all three uses below, even
  // with a value that cannot be committed.
  const auto setAndClose = [](const char* key, const char* value, bool commit) {
    PCFClientSession* session = nullptr;
    EXPECT_EQ(PCFClientCreateSession(&session), 0);
    EXPECT_EQ(PCFClientSetValueForKeyInSubDomain(session, value, key, kAlpha.c_str()), 0);
    return PCFClientCloseSession(session, commit);
  };
  EXPECT_EQ(setAndClose("k", "kept", true), 0);
  EXPECT_EQ(setAndClose("k", "discarded", false), 0);
  // The licensing code is part of the file's name, so a slash in it makes the commit fail with 12.
  // Closing passes that on and still gives up the session's share of the semaphore. The file on
  // disk keeps its earlier content, which the last line reads.
  EXPECT_EQ(setAndClose("LicensingCode", "a/b", true), 12);
  EXPECT_FALSE(semaphoreSet(kSemaphore));
  EXPECT_EQ(Session().get(kAlpha, "k"), "kept");
}

TEST_F(PcfClientTest, TheSemaphoreLivesFromTheFirstSessionToTheLast) {
  {
    // The inner session ends while this one is open, so its closing must not remove the set. Only
    // the end of the outer block may.
    const Session first;
    { const Session second; }
    EXPECT_EQ(semaphoreMode(kSemaphore), 0777);
  }
  EXPECT_FALSE(semaphoreSet(kSemaphore));
}

TEST_F(PcfClientTest, WorksWithoutTheSemaphore) {
  TALVO_SKIP_UNLESS_ISOLATED();
  install(kAlpha);
  // A set of another shape under the same key cannot be opened.
  const int foreign = ::semget(os::NamedSemaphore::keyOf(kSemaphore), 1, IPC_CREAT | 0600);
  ASSERT_NE(foreign, -1);
  // The semaphore keeps processes apart, but a session must not depend on it: without one the
  // store still reaches the file.
  EXPECT_EQ(Session().store(kAlpha, "k", "v"), 0);
  ::semctl(foreign, 0, IPC_RMID);
}

TEST_F(PcfClientTest, WaitsForAnotherProcessAndNotForADeadOne) {
  install(kAlpha, item("k", "v"));
  Gate held;
  // The child takes the lock and then sleeps without ever releasing it, so only its death can end
  // the hold.
  ChildProcess holder([&] {
    const PCFClientSession session;
    const PCFSemaphoreLock lock(session.semaphore());
    held.open();
    ::pause();
  });
  held.wait();

  // The session and the gate are declared before the thread, which is therefore joined before
  // either is destroyed.
  Session patient;
  Gate answered;
  const std::jthread reader([&] {
    EXPECT_EQ(patient.get(kAlpha, "k"), "v");
    answered.open();
  });
  // Gives the reader time to arrive at the semaphore. Had it not waited there, it would have
  // answered by now.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(answered.isOpen());
  // Well within the patience of 70 s.
  holder.kill();
  answered.wait();
}

// A count that nobody holds any more costs the first operation one patience, and then nothing.
TEST_F(PcfClientTest, ACountThatAnotherUserLeftInTheSemaphoreCostsOnePatienceAtMost) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr auto kPatience = 300ms;
  install(kAlpha, item("k", "v"));
  PCFClientSession host(kPatience);
  // The set exists only while a session is open, so the host has to be created before this lookup.
  const int set = *semaphoreSet(kSemaphore);
  // 32767 is the highest value that a System V semaphore can have. It is set directly and not
  // acquired, so no process's exit will take it back.
  EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(::semctl(set, 1, SETVAL, 32767), 0); }));
  EXPECT_LT(timeOf([&] { EXPECT_EQ(PCFClientUsingFile(&host), 255); }),
            kPatience + kMomentAfterTheBound);
  // Half the patience is 150 ms, too short for another full wait of 300 ms, so passing shows that
  // the first call left no stale count to wait for.
  EXPECT_LT(timeOf([&] { EXPECT_EQ(PCFClientUsingFile(&host), 255); }), kPatience / 2);
}

// The other user may hold the semaphore, and plant what it likes where a file once stood for it.
TEST_F(PcfClientTest, AnotherUserCanDelayTheMasterStoreButNotStopIt) {
  TALVO_SKIP_UNLESS_ROOT();
  install(kAlpha, item("k", "v"));
  PCFClientSession host(10ms);
  Gate holding;
  Gate done;
  ChildProcess outsider([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      writeFile("/dev/shm/sem.PcfClientSemaphore", "");
      ::truncate("/dev/shm/sem.PcfClientSemaphore", 0);
      auto semaphore = os::NamedSemaphore::open(kSemaphore, 0777);
      ASSERT_TRUE(semaphore);
      (void)semaphore->acquire(1h);
      holding.open();
      done.wait();
    }));
  });
  holding.wait();
  // The outsider does not let go before the next line opens its gate, so this answer has to come
  // while the semaphore is still taken.
  EXPECT_EQ(PCFClientUsingFile(&host), 255);
  done.open();
  EXPECT_TRUE(outsider.succeeded());
}

// Another user keeps every host from the semaphore for as long as it may: threads of different
// sessions wait for it side by side, and none of them longer than twice the patience.
TEST_F(PcfClientTest, ThreadsOfDifferentSessionsWaitSideBySide) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr auto kPatience = 300ms;
  install(kAlpha);
  // Keeps the set in existence from the lookup below until the threads' own sessions have come and
  // gone.
  const PCFClientSession opened(kPatience);
  const int set = *semaphoreSet(kSemaphore);
  Gate holding;
  Gate done;
  ChildProcess outsider([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      (void)os::NamedSemaphore::open(kSemaphore, 0777)->acquire(1h);
      holding.open();
      // Held for nobody, at a value that keeps changing: every waiter sees new holds until its
      // wait runs out.
      for (int value = 1; !done.isOpen(); ++value) {
        ::semctl(set, 1, SETVAL, value);
        std::this_thread::sleep_for(15ms);
      }
    }));
  });
  holding.wait();
  {
    // The end of this block joins the threads, so the outsider goes on changing the value until
    // the last of them has measured its wait.
    std::vector<std::jthread> threads;
    // If the sessions queued behind each other, waits of 300 ms would add up to 900 ms for the
    // third. Side by side, each is held to 2 * 300 = 600 ms plus the allowance.
    for (int number = 0; number < 3; ++number) {
      threads.emplace_back([kPatience] {
        PCFClientSession own(kPatience);
        EXPECT_LT(timeOf([&] { EXPECT_EQ(PCFClientUsingFile(&own), 255); }),
                  2 * kPatience + kMomentAfterTheBound);
      });
    }
  }
  done.open();
  EXPECT_TRUE(outsider.succeeded());
}

// The semaphore is the other user's to empty, so it is not what keeps a host's threads apart.
TEST_F(PcfClientTest, ThreadsShareASessionSafelyWhileAnotherUserEmptiesTheSemaphore) {
  TALVO_SKIP_UNLESS_ROOT();
  install(kAlpha);
  Session shared;
  const int set = *semaphoreSet(kSemaphore);
  Gate done;
  ChildProcess outsider([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      while (!done.isOpen()) ::semctl(set, 1, SETVAL, 0);
    }));
  });
  // The threads run in a child process, so a crash in the shared session shows as a child that did
  // not succeed and the outsider can still be told to stop.
  EXPECT_TRUE(ChildProcess([&] {
                std::vector<std::jthread> threads;
                for (int number = 0; number < 4; ++number) {
                  threads.emplace_back([&shared, number] {
                    for (int round = 0; round < 500; ++round) {
                      // Gives each thread keys of its own: thread 2 uses 2000 to 2499. A remove
                      // that fails therefore means that the session lost an entry, not that
                      // another thread took it.
                      const int key = number * 1000 + round;
                      EXPECT_EQ(shared.set(kAlpha, std::to_string(key), "v"), 0);
                      EXPECT_EQ(shared.remove(kAlpha, std::to_string(key)), 0);
                    }
                  });
                }
              }).succeeded());
  done.open();
  EXPECT_TRUE(outsider.succeeded());
}

// The thread that had the session's turn does not exist in the child, which takes the semaphore
// over from the parent after the patience.
TEST_F(PcfClientTest, AChildForkedWhileAnotherThreadHasTheTurnUsesTheSessionAtOnce) {
  install(kAlpha, item("k", "v"));
  PCFClientSession shared(100ms);
  Gate hasTurn;
  Gate answered;
  std::jthread inside([&] {
    const PCFSemaphoreLock lock(shared.semaphore());
    hasTurn.open();
    answered.wait();
  });
  hasTurn.wait();
  ChildProcess child([&] {
    std::string value;
    EXPECT_EQ(PCFClientGetValueForKeyInSubDomain(&shared, &value, 9, "k", kAlpha.c_str()), 0);
    EXPECT_EQ(value, "v");
    answered.open();
  });
  // Bounded, so that a child stuck on the turn it inherited fails the test after 10 s instead of
  // hanging it.
  EXPECT_TRUE(answered.opensWithin(10s));
  // If the child never answered, the thread is still waiting on this gate, and joining it at the
  // end of the test would block for good.
  answered.open();
}

TEST_F(PcfClientTest, ThreadsShareASessionAndMakeTheirOwn) {
  install(kAlpha);
  const auto inThreads = [](const std::function<void(int)>& body) {
    std::vector<std::jthread> threads;
    for (int number = 0; number < 4; ++number) {
      threads.emplace_back([&body, number] {
        // No two threads share a key: thread 3 writes 300 to 324. All 100 values must therefore be
        // there afterwards, whatever order the stores came in.
        for (int round = 0; round < 25; ++round) body(number * 100 + round);
      });
    }
  };
  {
    // The shared session closes before the reading starts, and each read opens a session of its
    // own, so the values have to come from the file.
    Session shared;
    inThreads([&](int key) { EXPECT_EQ(shared.store(kAlpha, std::to_string(key), "v"), 0); });
  }
  inThreads([](int key) { EXPECT_EQ(Session().get(kAlpha, std::to_string(key)), "v"); });
  // The 100 short sessions above opened and closed across four threads, and the last to close must
  // still have removed the set.
  EXPECT_FALSE(semaphoreSet(kSemaphore));
}

// Processes that come and go unlink the semaphore under each other, so this rests on the renaming.
TEST_F(PcfClientTest, NoProcessEverReadsHalfAFile) {
  install(kAlpha, item("k", std::string(20'000, 'a')));
  EXPECT_TRUE(inProcesses(4, [](int number) {
    // Each process writes one letter only, number 2 for instance 20,000 times 'c', so a file that
    // mixes two writers gives itself away.
    const std::string own(20'000, static_cast<char>('a' + number));
    for (int round = 0; round < 25; ++round) {
      Session session;
      const std::string found = session.get(kAlpha, "k");
      // Whose value it is does not matter, only that it is whole: a shorter value or a second
      // letter in it breaks the comparison.
      ASSERT_EQ(found, std::string(20'000, found.front()));
      ASSERT_EQ(session.store(kAlpha, "k", own), 0);
    }
  }));
}

}  // namespace
}  // namespace talvo::test
