#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/analytics/queue/queue_fixture.h"
#include "tests/support/lock_waits.h"
#include "tests/support/semaphores.h"

namespace talvo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kWorkers = 4;
constexpr int kRounds = 25;

// Each round is a client's whole life, so the semaphores keep being unlinked under the others.
// Whatever is leased gets one failure, which shows an event that was leased twice.
void work(const QueueWaits& waits) {
  for (int round = 0; round < kRounds; ++round) {
    const Queue queue = openQueue(waits);
    ASSERT_TRUE(queue);
    ASSERT_EQ(queue->queueEvent("event", "Ingest", "Mirel"), 0);
    EventTexts events;
    ASSERT_EQ(queue->fetchEvents(events, "Ingest", -1), 0);
    for (const auto& [index, text] : events) EXPECT_EQ(queue->updateEventStatus({index}, false), 0);
  }
}

TEST_F(QueueTest, ProcessesLoseNothingAndLeaseNothingTwice) {
  EXPECT_TRUE(inProcesses(kWorkers, [](int) { work({}); }));
  EXPECT_EQ(countWhere("failure_count = 1"), std::to_string(kWorkers * kRounds));
  EXPECT_EQ(sql("SELECT count(*) FROM qrm_metadata"), "1");
}

TEST_F(QueueTest, ThreadsDoTheSameEvenWhenTheSemaphoresAreTakenOverAtOnce) {
  {
    Gate start;
    std::vector<std::jthread> threads;
    for (int i = 0; i < kWorkers; ++i) {
      threads.emplace_back([&] {
        start.wait();
        work({.takeover = 0ms});
      });
    }
    start.open();
  }
  EXPECT_EQ(countWhere("failure_count = 1"), std::to_string(kWorkers * kRounds));
}

TEST_F(QueueTest, WaitsForTheHolderOfASemaphore) {
  const Queue queue = openQueue();
  auto semaphore = os::NamedSemaphore::open("/AnalyticsQueueSemaphore", 0777);
  os::NamedSemaphore::Hold hold = semaphore->acquire(1h);
  std::jthread waiter([&] { EXPECT_EQ(queue->queueEvent("event", "Ingest", "Mirel"), 0); });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(countWhere("1"), "0");
  semaphore->release(hold);
  waiter.join();
  EXPECT_EQ(countWhere("1"), "1");
}

TEST_F(QueueTest, ALeaseWaitsForAWriterThatHoldsNoSemaphore) {
  const Queue queue = openQueue({.busyTimeout = 1min, .busyPause = 0ms});
  addEvents(1);
  Outsider other(path);
  other.run("BEGIN; UPDATE qrm_analytics SET data = 'changed'");
  EventTexts events;
  std::jthread leaser([&] { EXPECT_EQ(queue->fetchEvents(events, "Ingest", 25), 0); });
  std::this_thread::sleep_for(50ms);
  other.run("COMMIT");
  leaser.join();
  EXPECT_EQ(events[1], "changed");
}

TEST_F(QueueTest, SparesTheFileThatHasReplacedADamagedOne) {
  ASSERT_EQ(openQueue()->queueEvent("kept", "Ingest", "Mirel"), 0);
  std::filesystem::copy_file(path, path + ".new");
  std::filesystem::create_hard_link(path, path + ".old");
  std::jthread opener;
  {
    // The lock stops the opener between opening the old file and reading it.
    Outsider other(path);
    other.run("BEGIN EXCLUSIVE");
    opener = std::jthread([] { openQueue(); });
    std::this_thread::sleep_for(100ms);
    std::filesystem::rename(path + ".new", path);
    writeFile(path + ".old", std::string(4096, 'x'));
  }
  opener.join();
  EXPECT_EQ(sql("SELECT data FROM qrm_analytics"), "kept");
}

// With the patience of a host, so that only the kernel's giving back lets it through in time.
TEST_F(QueueTest, AProcessThatDiedHoldingTheSemaphoresCostsNoPatience) {
  Gate held;
  ChildProcess holder([&] {
    for (const char* name : {"/AnalyticsInstanceSemaphore", "/AnalyticsQueueSemaphore"}) {
      (void)os::NamedSemaphore::open(name, 0777)->acquire(1h);
    }
    held.open();
    ::pause();
  });
  held.wait();
  holder.kill();
  Gate queued;
  ChildProcess host([&] {
    EXPECT_EQ(openQueue({.takeover = 1h})->queueEvent("event", "Ingest", "Mirel"), 0);
    queued.open();
  });
  queued.wait();
  EXPECT_TRUE(host.succeeded());
}

// Counts that nobody holds any more cost the first call one patience for each semaphore that it
// holds, and then nothing: a semaphore that still kept it out would cost the next call a patience.
TEST_F(QueueTest, CountsThatAnotherUserLeftInTheSemaphoresCostOnePatienceAtMost) {
  TALVO_SKIP_UNLESS_ROOT();
  constexpr auto kPatience = 300ms;
  std::vector<os::NamedSemaphore> sets;
  for (const char* name : {"/AnalyticsInstanceSemaphore", "/AnalyticsQueueSemaphore"}) {
    sets.push_back(*os::NamedSemaphore::open(name, 0777));
    const int set = *semaphoreSet(name);
    EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(::semctl(set, 1, SETVAL, 32767), 0); }));
  }
  EXPECT_TRUE(ChildProcess([&] {
                Queue queue;
                EXPECT_LT(timeOf([&] {
                            queue = openQueue({.takeover = kPatience});
                            ASSERT_TRUE(queue);
                            EXPECT_EQ(queue->queueEvent("event", "Ingest", "Mirel"), 0);
                          }),
                          2 * kPatience + kMomentAfterTheBound);
                EXPECT_LT(
                    timeOf([&] { EXPECT_EQ(queue->queueEvent("event", "Ingest", "Mirel"), 0); }),
                    kPatience);
              }).succeeded());
  for (const os::NamedSemaphore& semaphore : sets) semaphore.unlink();
}

// Where files once stood for the semaphores, the other user can plant anything; what it can hold
// costs a host the patience, and no more.
TEST_F(QueueTest, AnotherUserCanDelayTheQueueButNotStopIt) {
  TALVO_SKIP_UNLESS_ROOT();
  const Queue queue = openQueue(kShortWaits);
  ASSERT_TRUE(queue);
  Gate holding;
  Gate done;
  ChildProcess outsider([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      for (const char* name : {"/AnalyticsInstanceSemaphore", "/AnalyticsQueueSemaphore"}) {
        writeFile(std::string("/dev/shm/sem.") + (name + 1), "");
        (void)os::NamedSemaphore::open(name, 0777)->acquire(1h);
      }
      holding.open();
      done.wait();
    }));
  });
  holding.wait();
  EXPECT_EQ(queue->queueEvent("event", "Ingest", "Mirel"), 0);
  EXPECT_TRUE(openQueue(kShortWaits));
  done.open();
  EXPECT_TRUE(outsider.succeeded());
  EXPECT_EQ(countWhere("1"), "1");
}

TEST_F(QueueTest, ADetachedThreadGoesOnWhileTheHostExits) {
  static std::atomic<int> queued = 0;
  ChildProcess host([] {
    // Registered first, so it runs after every destructor of a static that the queue brings along.
    std::atexit([] {
      for (const int target = queued + 3; queued < target;) std::this_thread::yield();
      std::_Exit(0);
    });
    std::thread([] {
      while (openQueue()->queueEvent("event", "Ingest", "Mirel") == 0) ++queued;
      std::_Exit(1);
    }).detach();
    while (queued == 0) std::this_thread::yield();
    std::exit(1);
  });
  EXPECT_TRUE(host.succeeded());
  EXPECT_TRUE(openQueue(kShortWaits));
  EXPECT_GE(std::stoi(countWhere("1")), 4);
}

}  // namespace
}  // namespace talvo::test
