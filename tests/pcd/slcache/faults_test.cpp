#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "os/file.h"
#include "pcd/slcache/document.h"
#include "tests/pcd/slcache/fixture.h"
#include "tests/support/lock_waits.h"

namespace talvo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ElementsAre;
using CacheFaultTest = CacheFixture;

// From now on the kernel answers this process's system call with `verdict`.
void intercept(unsigned call, unsigned verdict) {
  sock_filter rules[] = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                         BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1),
                         BPF_STMT(BPF_RET | BPF_K, verdict),
                         BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
  const sock_fprog program = {.len = std::size(rules), .filter = rules};
  const rlimit noCore = {};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
  ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
  ASSERT_EQ(::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program), 0);
}

TEST_F(CacheFaultTest, AFullDiskFailsTheCommitAndLeavesBothCopies) {
  TALVO_SKIP_UNLESS_ISOLATED();
  SmallDisk disk(folder);
  allowMirror();
  Cache cache;
  ASSERT_EQ(cache.put("k", "old"), kOk);
  const std::string before = readFile(primary);
  disk.fill();

  EXPECT_EQ(cache.put("k", std::string(20'000, 'n')), kSyncFailed);
  EXPECT_EQ(cache.put("k", "v", "new hive"), kSyncFailed);
  EXPECT_EQ(readFile(primary), before);
  EXPECT_EQ(readFile(mirror), before);
  EXPECT_THAT(namesIn(folder), ElementsAre("YWJj.slc", "ballast"));

  disk.makeRoom();
  EXPECT_EQ(cache.get("k"), "old");
  EXPECT_EQ(cache.put("k", std::string(20'000, 'n')), kOk);
}

TEST_F(CacheFaultTest, EveryFailedStepFailsTheCommitAndSparesTheMirror) {
  allowMirror();
  ASSERT_EQ(Cache().put("k", "old"), kOk);
  const std::string before = readFile(mirror);
  for (const unsigned call : {SYS_flock, SYS_lseek, SYS_ftruncate, SYS_fsync}) {
    SCOPED_TRACE(call);
    EXPECT_TRUE(inProcesses(1, [&](int) {
      Cache cache;
      ASSERT_EQ(cache.set("k", "n"), kOk);
      intercept(call, SECCOMP_RET_ERRNO | EIO);
      EXPECT_EQ(cache.commit(), kSyncFailed);
    }));
    EXPECT_EQ(readFile(mirror), before);
  }
}

TEST_F(CacheFaultTest, AWriterKilledBeforeItTruncatesLeavesItsDocument) {
  ASSERT_EQ(Cache().put("k", std::string(10'000, 'o')), kOk);
  ChildProcess writer([] {
    intercept(SYS_ftruncate, SECCOMP_RET_KILL_PROCESS);
    Cache().put("k", "short");
  });
  ASSERT_EQ(writer.succeeded().message(), "signal " + std::to_string(SIGSYS));
  ASSERT_GT(fs::file_size(primary), 10'000);

  EXPECT_EQ(Cache().get("k"), "short");
  EXPECT_EQ(Cache().put("l", "next"), kOk);
  EXPECT_EQ(stored(), document(key("k", "short") + key("l", "next")));
}

TEST_F(CacheFaultTest, WhatAKilledFirstWriterLeavesIsNoDocument) {
  for (const std::string& text : {std::string(), std::string(300, ' ')}) {
    writeFile(primary, text);
    EXPECT_EQ(Cache().get("k"), failure(kNoDocument));
    EXPECT_EQ(Cache().put("k", "v"), kOk);
    EXPECT_EQ(stored(), document(key("k", "v")));
  }
}

TEST_F(CacheFaultTest, WantOfMemoryIsNotTakenForCorruption) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator ignores the limit";
#endif
  std::string keys;
  for (int i = 0; i < 1'000'000; ++i) keys += "<key/>";
  writeFile(primary, document(keys));  // Fits as text, but not as a tree.
  writeFile(folder + "/YQ==.slc", "");
  fs::resize_file(folder + "/YQ==.slc", 1UL << 32);

  EXPECT_TRUE(inProcesses(1, [](int) {
    Cache cache;
    const rlimit limit = {.rlim_cur = 100 << 20, .rlim_max = 100 << 20};
    ASSERT_EQ(::setrlimit(RLIMIT_DATA, &limit), 0);
    EXPECT_EQ(cache.set("k", "v", "a"), kNoMemoryToRead);
    EXPECT_EQ(cache.set("k", "v"), kNoMemoryToRead);
  }));
  EXPECT_THAT(namesIn(folder), ElementsAre("YQ==.slc", "YWJj.slc"));
}

// Holds all that the heap can still give, in a chain of blocks, until it is destroyed. Small
// blocks are kept apart by size, so every size is asked for.
class Exhaustion {
 public:
  Exhaustion() {
    for (const std::size_t size : {1 << 20, 1 << 16, 1 << 12}) take(size);
    for (std::size_t size = 1 << 10; size >= sizeof(void*); size -= sizeof(void*)) take(size);
  }
  ~Exhaustion() {
    while (first_ != nullptr) std::free(std::exchange(first_, *static_cast<void**>(first_)));
  }

  Exhaustion(const Exhaustion&) = delete;
  Exhaustion& operator=(const Exhaustion&) = delete;

 private:
  void take(std::size_t size) {
    while (void* block = std::malloc(size)) {
      *static_cast<void**>(block) = first_;
      first_ = block;
    }
  }

  void* first_ = nullptr;
};

TEST_F(CacheFaultTest, WantOfMemoryForANewDocumentIsNamedAsSuch) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator ignores the limit";
#endif
  EXPECT_TRUE(inProcesses(1, [](int) {
    const LastMessage message;
    SLCacheDoc document("abc");
    const rlimit limit = {.rlim_cur = 100 << 20, .rlim_max = 100 << 20};
    ASSERT_EQ(::setrlimit(RLIMIT_DATA, &limit), 0);
    SLCacheStatus status = kOk;
    {
      const Exhaustion exhaustion;
      status = document.initNewDocument();
    }
    EXPECT_EQ(status, kNoMemoryToRead);
    EXPECT_EQ(message.text(),
              "2 ERROR:Failed to parse the slc document data to initialize, got exception.[abc]");
  }));
}

TEST_F(CacheFaultTest, ASetThatRanOutOfMemoryLeavesNoKeyBehind) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator ignores the limit";
#endif
  writeFile(primary, document(key("k", "v")));
  EXPECT_TRUE(inProcesses(1, [](int) {
    Cache cache;
    const std::string huge(60 << 20, 'v');
    const rlimit limit = {.rlim_cur = 100 << 20, .rlim_max = 100 << 20};
    ASSERT_EQ(::setrlimit(RLIMIT_DATA, &limit), 0);
    EXPECT_THROW(cache.set("huge", huge), std::bad_alloc);
    EXPECT_EQ(cache.commit(), kOk);
    EXPECT_THAT(cache.keys(), ElementsAre("k"));
    EXPECT_THROW(cache.set("huge", huge), std::bad_alloc);
    EXPECT_EQ(cache.put("k", "new"), kOk);
  }));
  EXPECT_EQ(stored(), document(key("k", "new")));
}

TEST_F(CacheFaultTest, AFileOfAnotherUserFailsAloneAndMayStillBeRemoved) {
  makeFolders(folder, 0777);
  writeFile(primary, document(key("k", "v")), 0444);
  writeFile(folder + "/YQ==.slc", "closed", 0);
  EXPECT_TRUE(asUnprivileged([] {
    Cache cache;
    EXPECT_EQ(cache.get("k", "a"), failure(kUnreadable));
    ASSERT_EQ(cache.set("k", "changed"), kOk);
    EXPECT_EQ(cache.put("k", "written", "later"), kSyncFailed);
    EXPECT_EQ(cache.get("k"), "v");
    EXPECT_EQ(cache.get("k", "later"), "written");
    EXPECT_EQ(cache.removeHive(), kOk);
    EXPECT_EQ(cache.commit(), kOk);
  }));
  EXPECT_FALSE(exists(primary));
}

TEST_F(CacheFaultTest, AnotherUsersLockFailsTheHiveWithinTheBoundUntilItIsLetGo) {
  const ShortLockWaits waits(300ms);
  ASSERT_EQ(Cache().put("k", "old"), kOk);
  Cache cached;
  ASSERT_EQ(cached.get("k"), "old");
  Gate holding;
  Gate letGo;
  std::jthread other([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      auto file = os::File::open(primary, os::File::Access::read);
      ASSERT_TRUE(file && file->lock(os::File::Lock::exclusive, std::chrono::steady_clock::now()));
      holding.open();
      letGo.wait();
    }));
  });
  holding.wait();

  EXPECT_EQ(waits.withinBound([] { return Cache().get("k"); }), failure(kOpenFailed));
  EXPECT_EQ(waits.withinBound([] { return Cache().set("k", "new"); }), kOpenFailed);
  EXPECT_EQ(waits.withinBound([&] { return cached.put("k", "new"); }), kSyncFailed);
  EXPECT_EQ(stored(), document(key("k", "old")));

  letGo.open();
  other.join();
  EXPECT_EQ(Cache().get("k"), "old");
  EXPECT_EQ(cached.put("k", "new"), kOk);
  EXPECT_EQ(Cache().get("k"), "new");
}

// The folder is everybody's, so the other user can put a new locked copy under the name again and
// again; the one bound covers all of the tries.
TEST_F(CacheFaultTest, AnotherUsersLockedCopiesUnderTheNameCostOneBound) {
  TALVO_SKIP_UNLESS_ROOT();
  const ShortLockWaits waits(300ms);
  ASSERT_EQ(Cache().put("k", "old"), kOk);
  const std::string content = readFile(primary);
  Gate holding;
  Gate done;
  std::jthread other([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      auto held = os::File::open(primary, os::File::Access::read);
      ASSERT_TRUE(held && held->lock(os::File::Lock::exclusive, std::chrono::steady_clock::now()));
      holding.open();
      for (int copy = 0; copy < 30 && !done.isOpen(); ++copy) {
        std::this_thread::sleep_for(100ms);
        const std::string next = folder + "/next" + std::to_string(copy);
        writeFile(next, content);
        auto file = os::File::open(next, os::File::Access::read);
        ASSERT_TRUE(file &&
                    file->lock(os::File::Lock::exclusive, std::chrono::steady_clock::now()));
        ASSERT_EQ(::rename(next.c_str(), primary.c_str()), 0);
        held = std::move(file);
      }
    }));
  });
  holding.wait();
  EXPECT_EQ(waits.withinBound([] { return Cache().get("k"); }), failure(kOpenFailed));
  done.open();
}

// Work over several documents, all of which another user has locked.
enum class Several { listing, synchronisation };

class SeveralLockedDocumentsTest : public CacheFixture,
                                   public testing::WithParamInterface<Several> {};

TEST_P(SeveralLockedDocumentsTest, CostOneBound) {
  TALVO_SKIP_UNLESS_ROOT();
  const ShortLockWaits waits(300ms);
  const auto hive = [](int number) { return "hive" + std::to_string(number); };
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Cache().put("k", "v", hive(i).c_str()), kOk);
  Cache changing;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(changing.set("k", "new", hive(i).c_str()), kOk);
  Gate holding;
  Gate letGo;
  std::jthread other([&] {
    EXPECT_TRUE(asUnprivileged([&] {
      std::vector<os::File> held;
      for (const auto& entry : fs::directory_iterator(folder)) {
        auto file = os::File::open(entry.path().string(), os::File::Access::read);
        ASSERT_TRUE(file &&
                    file->lock(os::File::Lock::exclusive, std::chrono::steady_clock::now()));
        held.push_back(std::move(*file));
      }
      holding.open();
      letGo.wait();
    }));
  });
  holding.wait();
  if (GetParam() == Several::listing) {
    // The documents that could not be read are left out, as unreadable ones are.
    EXPECT_THAT(waits.withinBound([] { return Cache().hives(); }), testing::IsEmpty());
  } else {
    EXPECT_EQ(waits.withinBound([&] { return changing.commit(); }), kSyncFailed);
  }
  letGo.open();
}

INSTANTIATE_TEST_SUITE_P(Works, SeveralLockedDocumentsTest,
                         testing::Values(Several::listing, Several::synchronisation));

enum class Trap { link, danglingLink, fifo, folder };

class CacheTrapTest : public CacheFixture, public testing::WithParamInterface<Trap> {
 protected:
  CacheTrapTest() {
    allowMirror();
    writeFile(at("/victim"), victimText_);
    EXPECT_EQ(Cache().put("k", "v"), kOk);
  }

  ~CacheTrapTest() override {
    EXPECT_EQ(readFile(at("/victim")), victimText_);
    EXPECT_FALSE(exists(at("/missing")));
  }

  void plantAt(const std::string& path) const {
    fs::remove(path);
    switch (GetParam()) {
      case Trap::link:
        return fs::create_symlink(at("/victim"), path);
      case Trap::danglingLink:
        return fs::create_symlink(at("/missing"), path);
      case Trap::fifo:
        return makeFifo(path);
      case Trap::folder:
        return makeFolders(path);
    }
  }

 private:
  const std::string victimText_ = document(key("k", "secret"));
};

TEST_P(CacheTrapTest, AtADocumentsNameIsRefused) {
  Cache writer;
  Cache remover;
  ASSERT_EQ(writer.set("k", "new"), kOk);
  ASSERT_EQ(remover.removeHive(), kOk);
  plantAt(primary);

  EXPECT_EQ(writer.commit(), kSyncFailed);
  EXPECT_EQ(remover.commit(), kSyncFailed);
  EXPECT_EQ(writer.get("k"), "status 780");
  EXPECT_EQ(writer.set("k", "new"), kOpenFailed);
  EXPECT_EQ(writer.put("k", "v", "other"), kOk);
  EXPECT_THAT(writer.hives(), ElementsAre("other"));
}

TEST_P(CacheTrapTest, AtTheMirrorsNameIsPassedOver) {
  plantAt(mirror);
  Cache cache;
  EXPECT_EQ(cache.put("k", "new"), kOk);
  EXPECT_EQ(cache.get("k"), "new");
  EXPECT_EQ(cache.removeHive(), kOk);
  EXPECT_EQ(cache.commit(), kOk);
}

INSTANTIATE_TEST_SUITE_P(Planted, CacheTrapTest,
                         testing::Values(Trap::link, Trap::danglingLink, Trap::fifo, Trap::folder));

}  // namespace
}  // namespace talvo::test
