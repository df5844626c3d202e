#include <sys/stat.h>

#include <filesystem>

#include "tests/productdb/fixture.h"

namespace talvo::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Changes the one row, and then so much more that the changes reach the file before the commit.
constexpr char kHalfWritten[] =
    "PRAGMA cache_size = 5; BEGIN; UPDATE t SET state = 'half', bulk = randomblob(300000)";

class BackupTest : public Sandbox {
 protected:
  BackupTest() {
    makeFolders(inTalvoFolder("/tarn"));
    sqliteShell(source_,
                "CREATE TABLE t AS SELECT 'committed' AS state, randomblob(200000) AS bulk");
    writeFile(backup_, "former", 0600);
  }

  std::string backedUpState() const {
    return sqliteShell(backup_, "PRAGMA integrity_check; SELECT state FROM t");
  }

  void expectFormerBackupIntact() const {
    EXPECT_EQ(readFile(backup_), "former");
    for (const std::string& name : namesIn(folder_)) EXPECT_NE(name.front(), '.');
  }

  const std::string source_ = inTalvoFolder("/tarn/tarn.db");
  const std::string folder_ = inTalvoFolder("/backup");
  const std::string backup_ = folder_ + "/tarn.db";
};

TEST_F(BackupTest, CopiesByteForByteAndReplacesALinkRatherThanItsTarget) {
  writeFile(at("/victim"), "victim");
  std::filesystem::remove(backup_);
  std::filesystem::create_symlink(at("/victim"), backup_);

  EXPECT_EQ(tarnBackup(), tarnOK);
  EXPECT_TRUE(readFile(backup_) == readFile(source_));
  EXPECT_EQ(modeOf(backup_), 0644);
  EXPECT_THAT(namesIn(folder_), ElementsAre("tarn.db"));
  EXPECT_EQ(readFile(at("/victim")), "victim");
}

TEST_F(BackupTest, OnlyRootCreatesTheFolder) {
  TALVO_SKIP_UNLESS_ROOT();
  std::filesystem::remove_all(folder_);
  EXPECT_TRUE(asUnprivileged([] { EXPECT_EQ(tarnBackup(), tarnPermission); }));
  EXPECT_EQ(tarnBackup(), tarnOK);
  EXPECT_EQ(modeOf(folder_), 0775);
  EXPECT_TRUE(asUnprivileged([] { EXPECT_EQ(tarnBackup(), tarnIOError); }));

  giveToUnprivileged(folder_);
  EXPECT_TRUE(asUnprivileged([] { EXPECT_EQ(tarnBackup(), tarnOK); }));
  EXPECT_EQ(ownerOf(backup_), kUnprivilegedUser);
  ::chmod(source_.c_str(), 0600);
  EXPECT_TRUE(asUnprivileged([] { EXPECT_EQ(tarnBackup(), tarnIOError); }));
}

TEST_F(BackupTest, AWriterInThisProcessKeepsItsLockAndItsWrites) {
  TarniDataStore writer = openUnmanaged(source_);
  ASSERT_EQ(writer.queryNR("UPDATE t SET state = 'pending'"), tarnOK);
  EXPECT_EQ(tarnBackup(), tarnOK);
  EXPECT_EQ(backedUpState(), "ok\ncommitted");
  EXPECT_THAT(sqliteShell(source_, "BEGIN IMMEDIATE"), HasSubstr("locked"));

  ASSERT_EQ(writer.queryNR("UPDATE t SET bulk = zeroblob(4000000)"), tarnOK);
  EXPECT_EQ(tarnBackup(), tarnBusy);
  EXPECT_EQ(backedUpState(), "ok\ncommitted");
  EXPECT_THAT(sqliteShell(source_, "SELECT state FROM t"), HasSubstr("locked"));

  EXPECT_EQ(writer.commit(), tarnOK);
  EXPECT_EQ(tarnBackup(), tarnOK);
  EXPECT_EQ(backedUpState(), "ok\npending");
}

TEST_F(BackupTest, AHalfWrittenFileIsNotCopiedWhileItsWriterLivesOrAfterItIsKilled) {
  const std::string committed = readFile(source_);
  OtherProcess writer(source_, kHalfWritten);
  EXPECT_EQ(tarnBackup(), tarnBusy);
  expectFormerBackupIntact();

  writer.kill();
  ASSERT_TRUE(readFile(source_) != committed);
  EXPECT_EQ(tarnBackup(), tarnOK);
  EXPECT_TRUE(readFile(backup_) == committed);
}

TEST_F(BackupTest, AUserWhoCannotUndoAKilledWritersWorkCopiesNothing) {
  TALVO_SKIP_UNLESS_ROOT();
  OtherProcess(source_, kHalfWritten).kill();
  giveToUnprivileged(folder_);
  EXPECT_TRUE(asUnprivileged([] { EXPECT_EQ(tarnBackup(), tarnIOError); }));
  expectFormerBackupIntact();
}

TEST_F(BackupTest, EveryBackupBesideABusyWriterIsOneCommittedState) {
  sqliteShell(source_, "UPDATE t SET state = 'a', bulk = printf('%.200000c', 'a')");
  Gate done;
  ChildProcess writer([&] {
    TarniDataStore store = openUnmanaged(source_);
    for (int round = 0; !done.isOpen(); ++round, ::usleep(500)) {
      const char letter = static_cast<char>('a' + round % 26);
      ASSERT_EQ(store.queryNR("UPDATE t SET state = '%c', bulk = printf('%%.200000c', '%c')",
                              letter, letter),
                tarnOK);
      ASSERT_EQ(store.commit(), tarnOK);
    }
  });
  for (int round = 0; round < 40; ++round) {
    ASSERT_EQ(tarnBackup(), tarnOK);
    ASSERT_EQ(sqliteShell(backup_, "SELECT bulk = printf('%.200000c', state) FROM t"), "1");
  }
  done.open();
  EXPECT_TRUE(writer.succeeded());
}

TEST_F(BackupTest, TakesInCommitsThatLieInAWriteAheadLog) {
  const OtherProcess tool(source_, "PRAGMA journal_mode = WAL; UPDATE t SET state = 'logged'");
  EXPECT_EQ(tarnBackup(), tarnOK);
  EXPECT_EQ(backedUpState(), "ok\nlogged");
}

TEST_F(BackupTest, ASourceThatIsNoDatabaseLeavesTheFormerBackup) {
  const std::string truncated = readFile(source_).substr(0, 8192);
  for (const std::string& content :
       {truncated, std::string(2000, 'x'), std::string("x"), std::string()}) {
    writeFile(source_, content);
    EXPECT_EQ(tarnBackup(), tarnIOError) << content.size();
    expectFormerBackupIntact();
  }
}

TEST_F(BackupTest, AFullDiskLeavesTheFormerBackup) {
  TALVO_SKIP_UNLESS_ISOLATED();
  const SmallDisk disk(folder_, 100'000);
  writeFile(backup_, "former");
  EXPECT_EQ(tarnBackup(), tarnIOError);
  expectFormerBackupIntact();
}

TEST_F(BackupTest, ADatabaseThatIsGoneShowsOnlyByItsBackup) {
  EXPECT_EQ(tarnVerifyIntegrity(), tarnOK);
  std::filesystem::rename(source_, at("/moved"));
  std::filesystem::create_symlink(at("/moved"), source_);
  EXPECT_EQ(tarnVerifyIntegrity(), tarnInconsistent);

  std::filesystem::remove_all(folder_);
  EXPECT_EQ(tarnVerifyIntegrity(), tarnOK);
  EXPECT_EQ(tarnBackup(), tarnNotFound);
  EXPECT_FALSE(exists(folder_));
}

}  // namespace
}  // namespace talvo::test
