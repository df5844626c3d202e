#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <functional>

#include "tests/productdb/fixture.h"

namespace talvo::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

class SessionsTest : public Sandbox {
 protected:
  SessionsTest() { makeFolders(at("/var/lib")); }
  ~SessionsTest() override { close(); }

  // Spares the tests that are not about folders the need to be root.
  void makeDatabaseFolders() const {
    makeFolders(inTalvoFolder("/Talvo PCD/cache"));
    makeFolders(inTalvoFolder("/tarn"));
  }

  void openCache() {
    makeDatabaseFolders();
    ASSERT_EQ(pcdOpenCacheSession(&session_, false), tarnOK);
  }

  tarnResult set(const char* key, const char* value = "value") {
    return pcdSetDomainData(session_, 1, "sub", key, value);
  }
  tarnResult close() { return pcdCloseSession(std::exchange(session_, nullptr)); }
  std::string storedKeys() const {
    return sqliteShell(cache_, "SELECT group_concat(key) FROM domain_data");
  }

  const std::string pcd_ = inTalvoFolder("/Talvo PCD/pcd.db");
  const std::string cache_ = inTalvoFolder("/Talvo PCD/cache/cache.db");
  const std::string tarn_ = inTalvoFolder("/tarn/tarn.db");
  TarnSession* session_ = nullptr;
};

TarnSession* const kUntouched = reinterpret_cast<TarnSession*>(alignof(std::max_align_t));

TEST_F(SessionsTest, RootCreatesEverythingWithItsRightsWhateverTheUmask) {
  TALVO_SKIP_UNLESS_ROOT();
  const mode_t mask = ::umask(077);
  for (const auto open : {pcdOpenSession, tarnOpenSession}) {
    EXPECT_EQ(open(&session_, false), tarnOK);
    EXPECT_EQ(close(), tarnOK);
  }
  EXPECT_EQ(::umask(mask), 077);

  EXPECT_EQ(modeOf(inTalvoFolder()), 0775);
  const std::pair<const char*, mode_t> modes[] = {
      {"/Talvo PCD", 0755},
      {"/Talvo PCD/pcd.db", 0644},
      {"/Talvo PCD/cache", 01777},
      {"/Talvo PCD/cache/cache.db", 0666},
      {"/tarn", 0755},
      {"/tarn/tarn.db", 0644},
  };
  for (const auto& [name, mode] : modes) {
    EXPECT_EQ(modeOf(inTalvoFolder(name)), mode) << name;
    EXPECT_EQ(ownerOf(inTalvoFolder(name)), 0) << name;
    EXPECT_EQ(groupOf(inTalvoFolder(name)), kAdminGroup) << name;
  }

  EXPECT_TRUE(asUnprivileged([&] {
    EXPECT_EQ(pcdOpenSessionNoCreate(&session_, false), tarnOK);
    EXPECT_EQ(set("refused"), tarnPermission);
    EXPECT_EQ(close(), tarnOK);
    EXPECT_EQ(pcdOpenCacheSessionNoCreate(&session_, false), tarnOK);
    EXPECT_EQ(set("shared"), tarnOK);
    EXPECT_EQ(close(), tarnOK);
  }));
  EXPECT_EQ(storedKeys(), "shared");
}

TEST_F(SessionsTest, AnotherUserCreatesFilesButNoFolders) {
  giveToUnprivileged(root());
  EXPECT_TRUE(asUnprivileged([&] {
    session_ = kUntouched;
    EXPECT_EQ(pcdOpenSession(&session_, false), tarnPermission);
    EXPECT_EQ(session_, nullptr);
    EXPECT_FALSE(exists(inTalvoFolder()));

    // Only the cache is missing its folder now.
    makeFolders(inTalvoFolder("/Talvo PCD"), 0700);
    EXPECT_EQ(pcdOpenSession(&session_, false), tarnBadArgument);
    EXPECT_EQ(set("key"), tarnOK);
    EXPECT_EQ(close(), tarnOK);
    EXPECT_EQ(ownerOf(pcd_), ::geteuid());
    EXPECT_EQ(modeOf(inTalvoFolder("/Talvo PCD")), 0755);
  }));
}

TEST_F(SessionsTest, ProcessesThatStartOnAnEmptyMachineAllGetToWrite) {
  TALVO_SKIP_UNLESS_ROOT();
  for (int round = 0; round < 10; ++round) {
    std::filesystem::remove_all(inTalvoFolder());
    ASSERT_TRUE(inProcesses(6, [&](int number) {
      EXPECT_EQ(pcdOpenSession(&session_, false), tarnOK);
      EXPECT_EQ(set(std::to_string(number).c_str()), tarnOK);
      EXPECT_EQ(close(), tarnOK);
    }));
    EXPECT_EQ(sqliteShell(pcd_, "SELECT count(*) FROM domain_data"), "6");
  }
}

// Everybody may write beside cache.db, also what SQLite reads there when root opens the file.
class PlantedBesideTheCacheTest : public SessionsTest {
 protected:
  PlantedBesideTheCacheTest() {
    makeFolders(at("/secret"), 0700);
    writeFile(secret_, "content", 0600);
  }

  void fillCache() {
    ASSERT_EQ(pcdOpenCacheSession(&session_, false), tarnOK);
    ASSERT_EQ(set("kept"), tarnOK);
    ASSERT_EQ(close(), tarnOK);
  }

  // Root's session reads what it wrote, and finds the folder of the other user as it was.
  void expectIntact() {
    const char* value = nullptr;
    EXPECT_EQ(pcdGetDomainData(session_, 1, "sub", "kept", &value), tarnOK);
    EXPECT_STREQ(value, "value");
    EXPECT_EQ(close(), tarnOK);
    EXPECT_EQ(readFile(secret_), "content");
    EXPECT_EQ(sqliteShell(cache_, "PRAGMA integrity_check"), "ok");
  }

  // A name that SQLite gives its own super-journals, in a folder that only root may enter.
  const std::string secret_ = at("/secret/important-mj0A1B2C");
};

TEST_F(PlantedBesideTheCacheTest, AJournalThatNamesAnotherFileIsDiscarded) {
  TALVO_SKIP_UNLESS_ROOT();
  fillCache();
  const auto pages = static_cast<std::uint32_t>(std::filesystem::file_size(cache_) / 4096);
  EXPECT_TRUE(asUnprivileged([&] {
    EXPECT_ANY_THROW(readFile(secret_));
    writeFile(cache_ + "-journal", hotJournalNaming(secret_, pages));
  }));

  // A reader may not settle a hot journal, and so reads nothing until a writer comes.
  const char* value = nullptr;
  ASSERT_EQ(pcdOpenCacheSession(&session_, true), tarnOK);
  EXPECT_EQ(pcdGetDomainData(session_, 1, "sub", "kept", &value), tarnPermission);
  EXPECT_EQ(close(), tarnOK);
  EXPECT_EQ(readFile(secret_), "content");

  ASSERT_EQ(pcdOpenCacheSession(&session_, false), tarnOK);
  expectIntact();
  EXPECT_FALSE(exists(cache_ + "-journal"));
}

TEST_F(PlantedBesideTheCacheTest, ALogOrIndexThatIsALinkOrAFifoIsRefused) {
  TALVO_SKIP_UNLESS_ROOT();
  fillCache();
  // SQLite takes an empty log for none, and this one for a log without commits.
  const std::string noCommits(4096, 'x');
  const std::string log = cache_ + "-wal";
  const std::string index = cache_ + "-shm";
  const std::pair<const char*, std::function<void()>> plantings[] = {
      {"log link", [&] { std::filesystem::create_symlink(secret_, log); }},
      {"log fifo", [&] { makeFifo(log); }},
      {"index link",
       [&] {
         writeFile(log, noCommits);
         std::filesystem::create_symlink(secret_, index);
       }},
      {"index fifo",
       [&] {
         writeFile(log, noCommits);
         makeFifo(index);
       }},
  };
  for (const auto& [name, plant] : plantings) {
    EXPECT_TRUE(asUnprivileged(plant)) << name;
    ChildProcess host([&] {
      ::alarm(10);
      // Whether the open itself fails depends on where SQLite meets the refusal. Nothing is read
      // or written either way.
      static_cast<void>(pcdOpenCacheSession(&session_, false));
      const char* value = nullptr;
      EXPECT_NE(pcdGetDomainData(session_, 1, "sub", "kept", &value), tarnOK);
      EXPECT_NE(set("new"), tarnOK);
      close();
    });
    EXPECT_TRUE(host.succeeded()) << name;
    EXPECT_EQ(readFile(secret_), "content") << name;
    for (const auto& planted : {log, index}) std::filesystem::remove(planted);
  }
  ASSERT_EQ(pcdOpenCacheSession(&session_, false), tarnOK);
  expectIntact();
}

TEST_F(SessionsTest, AFileIsFoundAndDatedOnlyWhenItIsThere) {
  makeDatabaseFolders();
  const auto files = {
      std::tuple{tarn_, &tarnOpenSessionNoCreate, &tarnGetLastModTime},
      std::tuple{cache_, &pcdOpenCacheSessionNoCreate, &pcdCacheGetLastModTime},
      std::tuple{pcd_, &pcdOpenSessionNoCreate, &pcdGetLastModTime},
  };
  writeFile(at("/elsewhere"), "");
  for (const auto& [path, open, getTime] : files) {
    TarnSession* session = kUntouched;
    std::uint32_t time = 0;
    EXPECT_EQ(open(&session, false), tarnNotFound);
    std::filesystem::create_symlink(at("/elsewhere"), path);
    EXPECT_EQ(open(&session, false), tarnNotFound);
    EXPECT_EQ(getTime(&time), tarnNotFound);
    EXPECT_EQ(session, kUntouched);

    std::filesystem::remove(path);
    writeFile(path, "");
    EXPECT_EQ(open(nullptr, false), tarnBadArgument);
    EXPECT_EQ(open(&session_, false), tarnOK);
    EXPECT_EQ(close(), tarnOK);
    const utimbuf times{.actime = 0, .modtime = 3'000'000'000};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
    EXPECT_EQ(getTime(&time), tarnOK);
    EXPECT_EQ(time, 3'000'000'000);
    EXPECT_EQ(getTime(nullptr), tarnBadArgument);
  }
}

TEST_F(SessionsTest, AFailedOpenLeavesNoSession) {
  openCache();
  close();
  sqliteShell(cache_, "UPDATE pcd_meta SET value = 3");
  TarnSession* session = kUntouched;
  EXPECT_EQ(pcdOpenCacheSession(&session, false), tarnNewerSchema);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(tarnOpenSession(&session, true), tarnPermission);
  EXPECT_FALSE(exists(tarn_));

  std::filesystem::remove_all(at("/var"));
  session = kUntouched;
  EXPECT_EQ(tarnOpenSessionNoCreate(&session, false), tarnNotFound);
  EXPECT_EQ(tarnOpenSession(&session, false), tarnFailed);
  EXPECT_EQ(session, nullptr);
}

TEST_F(SessionsTest, DomainDataKeepAnyText) {
  openCache();
  for (const char* text : {"", "it's", "100%s%n%q", "'); DROP TABLE domain_data; --", "\xFF\n\""}) {
    const char* first = nullptr;
    const char* second = nullptr;
    EXPECT_EQ(pcdSetDomainData(session_, -3, text, text, text), tarnOK);
    EXPECT_EQ(pcdGetDomainData(session_, -3, text, text, &first), tarnOK);
    EXPECT_EQ(pcdSetDomainData(session_, -3, text, text, "replaced"), tarnOK);
    EXPECT_EQ(pcdGetDomainData(session_, -3, text, text, &second), tarnOK);
    EXPECT_STREQ(first, text);
    EXPECT_STREQ(second, "replaced");

    EXPECT_EQ(pcdSetDomainData(session_, -3, text, text, nullptr), tarnOK);
    EXPECT_EQ(pcdGetDomainData(session_, -3, text, text, &second), tarnNotFound);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(pcdRemoveDomainData(session_, -3, text, text), tarnOK);
  }
}

TEST_F(SessionsTest, ListsKeysAndSubdomains) {
  openCache();
  for (const char* key : {"a", "b", "gone"}) set(key);
  pcdSetDomainData(session_, 1, "it's", "c", "");
  pcdSetDomainData(session_, 2, "other", "d", "");
  pcdRemoveDomainData(session_, 1, "sub", "gone");

  const char* const* list = nullptr;
  EXPECT_EQ(pcdGetDomainDataKeys(session_, 1, "sub", &list), tarnOK);
  EXPECT_THAT(entriesOf(list), UnorderedElementsAre("a", "b"));
  EXPECT_EQ(pcdGetDomainDataKeys(session_, 1, "it's", &list), tarnOK);
  EXPECT_THAT(entriesOf(list), ElementsAre("c"));
  EXPECT_EQ(pcdGetDomainDataSubdomains(session_, 1, &list), tarnOK);
  EXPECT_THAT(entriesOf(list), UnorderedElementsAre("sub", "it's"));
  EXPECT_EQ(pcdGetDomainDataKeys(session_, 2, "sub", &list), tarnNotFound);
  EXPECT_THAT(entriesOf(list), IsEmpty());
}

TEST_F(SessionsTest, RefusesNullArguments) {
  openCache();
  const char* text = nullptr;
  const char* const* list = nullptr;
  const tarnResult results[] = {
      pcdOpenSession(nullptr, false),
      tarnOpenSessionNoCreate(nullptr, false),
      pcdCloseSession(nullptr),
      pcdSessionCommit(nullptr),
      pcdSessionRollback(nullptr),
      pcdGetDomainData(nullptr, 1, "s", "k", &text),
      pcdGetDomainData(session_, 1, nullptr, "k", &text),
      pcdGetDomainData(session_, 1, "s", nullptr, &text),
      pcdGetDomainData(session_, 1, "s", "k", nullptr),
      pcdSetDomainData(nullptr, 1, "s", "k", "v"),
      pcdSetDomainData(session_, 1, nullptr, "k", "v"),
      pcdSetDomainData(session_, 1, "s", nullptr, "v"),
      pcdRemoveDomainData(nullptr, 1, "s", "k"),
      pcdRemoveDomainData(session_, 1, nullptr, "k"),
      pcdRemoveDomainData(session_, 1, "s", nullptr),
      pcdGetDomainDataKeys(nullptr, 1, "s", &list),
      pcdGetDomainDataKeys(session_, 1, nullptr, &list),
      pcdGetDomainDataKeys(session_, 1, "s", nullptr),
      pcdGetDomainDataSubdomains(nullptr, 1, &list),
      pcdGetDomainDataSubdomains(session_, 1, nullptr),
  };
  EXPECT_THAT(results, testing::Each(tarnBadArgument));
}

TEST_F(SessionsTest, SomeSessionsCannotWriteDomainData) {
  openCache();
  close();
  ASSERT_EQ(pcdOpenCacheSession(&session_, true), tarnOK);
  EXPECT_EQ(set("key"), tarnPermission);
  close();
  ASSERT_EQ(tarnOpenSession(&session_, false), tarnOK);
  EXPECT_EQ(set("key"), tarnDatabaseError);
}

TEST_F(SessionsTest, WritesLastFromTheCommitOrTheClose) {
  openCache();
  set("a");
  EXPECT_EQ(storedKeys(), "");
  EXPECT_EQ(pcdSessionCommit(session_), tarnOK);
  EXPECT_EQ(storedKeys(), "a");
  set("b");
  EXPECT_EQ(pcdSessionRollback(session_), tarnOK);
  set("c");
  EXPECT_EQ(close(), tarnOK);
  EXPECT_EQ(storedKeys(), "a,c");
}

TEST_F(SessionsTest, ASecondSessionDoesNotCostTheFirstItsLock) {
  openCache();
  set("a");
  TarnSession* second = nullptr;
  ASSERT_EQ(pcdOpenCacheSession(&second, false), tarnOK);
  EXPECT_EQ(pcdCloseSession(second), tarnOK);
  EXPECT_THAT(sqliteShell(cache_, "BEGIN IMMEDIATE"), testing::HasSubstr("locked"));
}

TEST_F(SessionsTest, AnotherProcessLockIsReportedAndLosesNothing) {
  openCache();
  close();
  OtherProcess writer(cache_, "BEGIN; INSERT INTO domain_data VALUES (1, 'sub', 'a', '')");
  openCache();
  EXPECT_EQ(set("b"), tarnBusy);
  ASSERT_TRUE(writer.committed());
  close();

  OtherProcess reader(cache_, "BEGIN; SELECT * FROM domain_data");
  openCache();
  EXPECT_EQ(set("never"), tarnOK);
  EXPECT_EQ(close(), tarnBusy);
  openCache();
  EXPECT_EQ(set("c"), tarnOK);
  EXPECT_EQ(pcdSessionCommit(session_), tarnBusy);
  ASSERT_TRUE(reader.committed());
  EXPECT_EQ(pcdSessionCommit(session_), tarnOK);
  EXPECT_EQ(storedKeys(), "a,c");
}

TEST_F(SessionsTest, WritesThatAFullDiskUndidAreNotReportedAsCommitted) {
  TALVO_SKIP_UNLESS_ISOLATED();
  const SmallDisk disk(inTalvoFolder());
  const std::string fitsTheCache(1'500'000, 'x');
  const std::string outgrowsTheCache(4'000'000, 'x');
  openCache();

  EXPECT_EQ(set("undone"), tarnOK);
  EXPECT_EQ(set("large", outgrowsTheCache.c_str()), tarnIOError);
  EXPECT_EQ(set("later"), tarnOK);
  EXPECT_EQ(pcdSessionCommit(session_), tarnIOError);

  EXPECT_EQ(set("large", fitsTheCache.c_str()), tarnOK);
  EXPECT_EQ(pcdSessionCommit(session_), tarnIOError);

  EXPECT_EQ(set("undone"), tarnOK);
  EXPECT_EQ(set("large", outgrowsTheCache.c_str()), tarnIOError);
  EXPECT_EQ(pcdSessionRollback(session_), tarnOK);

  EXPECT_EQ(set("kept"), tarnOK);
  EXPECT_EQ(close(), tarnOK);
  EXPECT_EQ(storedKeys(), "kept");
}

}  // namespace
}  // namespace talvo::test
