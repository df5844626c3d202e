#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "os/file.h"
#include "tests/pcd/slcache/fixture.h"

namespace talvo::test {
namespace {

using namespace std::chrono_literals;
using os::File;
using testing::UnorderedElementsAreArray;

constexpr int kWriters = 8;
constexpr int kRounds = 25;

class CacheConcurrencyTest : public CacheFixture {
 protected:
  static Names everyWritersKey() {
    Names keys;
    for (int writer = 0; writer < kWriters; ++writer) keys.push_back(std::to_string(writer));
    return keys;
  }

  // Holds the document's lock, as a peer would, until `work` has the file open and so waits for
  // it; then runs `meanwhile` and lets go.
  template <typename Work, typename Meanwhile>
  auto whileItWaits(File::Lock kind, Work work, Meanwhile meanwhile) const {
    auto peer = File::open(primary, File::Access::read);
    EXPECT_TRUE(peer->lock(kind, std::chrono::steady_clock::now()));
    auto answer = std::async(std::launch::async, work);
    while (!isAwaited(*peer) && answer.wait_for(1ms) == std::future_status::timeout) {
    }
    EXPECT_TRUE(isAwaited(*peer)) << "the lock was not waited for";
    meanwhile();
    EXPECT_TRUE(peer->close());
    return answer.get();
  }

 private:
  // Whether another descriptor of this process is open on the peer's file.
  static bool isAwaited(const File& peer) {
    const auto identity = peer.info()->identity;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      if (entry.path().filename() == std::to_string(peer.descriptor())) continue;
      const auto file = os::fileInfo(entry.path().string(), os::Links::follow);
      if (file && file->identity == identity) return true;
    }
    return false;
  }
};

TEST_F(CacheConcurrencyTest, FirstWritersLoseNoKey) {
  for (int round = 0; round < kRounds; ++round) {
    std::filesystem::remove_all(at("/var"));
    ASSERT_TRUE(inProcesses(
        kWriters, [](int writer) { EXPECT_EQ(Cache().put(std::to_string(writer), "v"), kOk); }));
    ASSERT_THAT(Cache().keys(), UnorderedElementsAreArray(everyWritersKey()));
  }
}

// Everybody sets and removes a key of their own, so the file keeps being deleted and created.
TEST_F(CacheConcurrencyTest, RemoversTakeNoKeyButTheirOwn) {
  allowMirror();
  EXPECT_TRUE(inProcesses(2 * kWriters, [](int number) {
    const std::string own = std::to_string(number);
    Cache cache;
    for (int round = 0; round < 4 * kRounds; ++round) {
      ASSERT_EQ(cache.put(own, "v"), kOk);
      ASSERT_EQ(cache.remove(own), kOk);
      ASSERT_EQ(cache.commit(), kOk);
      std::this_thread::sleep_for(number * 100us);
    }
    if (number >= kWriters) return;
    EXPECT_EQ(cache.put(own, "stays"), kOk);
  }));
  EXPECT_THAT(Cache().keys(), UnorderedElementsAreArray(everyWritersKey()));
}

TEST_F(CacheConcurrencyTest, ThreadsWithHandlesOfTheirOwnLoseNoKey) {
  std::vector<std::jthread> threads;
  for (const std::string& own : everyWritersKey()) {
    threads.emplace_back([own] {
      for (int round = 0; round < kRounds; ++round) {
        EXPECT_EQ(SLCacheSetLoggingMethod(nullptr), kOk);
        EXPECT_EQ(Cache().put(own, std::to_string(round)), kOk);
        EXPECT_EQ(Cache().get(own), std::to_string(round));
      }
    });
  }
}

TEST_F(CacheConcurrencyTest, AWriterStartsAgainWhenTheFileItWaitedForIsGone) {
  for (const bool replaced : {false, true}) {
    writeFile(primary, document(key("old", "1")));
    const auto commit = [] { return Cache().put("ours", "2"); };
    const auto meanwhile = [&] {
      std::filesystem::remove(primary);
      if (replaced) writeFile(primary, document(key("theirs", "3")));
    };
    EXPECT_EQ(whileItWaits(File::Lock::shared, commit, meanwhile), kOk);
    EXPECT_EQ(stored(), document((replaced ? key("theirs", "3") : "") + key("ours", "2")));
  }
}

TEST_F(CacheConcurrencyTest, AReaderWaitsForTheWriter) {
  writeFile(primary, "<half written");
  const auto finish = [&] { writeFile(primary, document(key("k", "v"))); };
  const auto read = [] { return Cache().get("k"); };
  EXPECT_EQ(whileItWaits(File::Lock::exclusive, read, finish), "v");
}

TEST_F(CacheConcurrencyTest, ACorruptFileThatWasReplacedMeanwhileIsNotDeleted) {
  writeFile(primary, "<corrupt");
  const auto replace = [&] { writeFile(primary, document(key("k", "v"))); };
  const auto read = [] { return Cache().get("k"); };
  EXPECT_EQ(whileItWaits(File::Lock::shared, read, replace), "v");
  EXPECT_TRUE(exists(primary));
}

TEST_F(CacheConcurrencyTest, AHiveIsDeletedOnlyUnderItsLock) {
  Cache cache;
  ASSERT_EQ(cache.put("k", "v"), kOk);
  ASSERT_EQ(cache.removeHive(), kOk);
  const auto commit = [&] { return cache.commit(); };
  EXPECT_EQ(whileItWaits(File::Lock::shared, commit, [&] { EXPECT_TRUE(exists(primary)); }), kOk);
  EXPECT_FALSE(exists(primary));
}

}  // namespace
}  // namespace talvo::test
