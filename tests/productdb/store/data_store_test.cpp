/*
 * Takes TarniDataStore through opening, querying, transactions and closing, mostly on a small
 * database that the fixture makes beforehand. A store begins a transaction by itself at certain
 * writes, so stored(), which reads through sqliteShell, shows a row only once commit() has
 * succeeded. Many tests put something hostile or half-finished beside the file, such as a FIFO, a
 * journal or a changed schema, and check both the store's answer and that the file kept its
 * content. Whatever would change the user or SQLite's process-wide state, or might block, runs in
 * a child process.
 */
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <functional>

#include "tests/productdb/fixture.h"

namespace talvo::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class DataStoreTest : public Sandbox {
 protected:
  // The primary key lets a test provoke a constraint error by inserting the same value twice.
  DataStoreTest() { sqliteShell(file_, "CREATE TABLE t (a PRIMARY KEY, b)"); }

  std::string stored() const { return sqliteShell(file_, "SELECT group_concat(a) FROM t"); }

  const std::string file_ = at("/test.db");
};

TEST(ErrorMapTest, GivesEverySqliteCodeItsFixedNumber) {
  // The index is the SQLite code, from 0 to 27: SQLITE_BUSY, 5, gives 14, and SQLITE_CONSTRAINT,
  // 19, gives 6.
  constexpr int kResults[] = {0,  12, 12, 11, 12, 14, 12, 3,  11, 12, 4,  4,  8, 4,
                              11, 12, 8,  12, 12, 6,  12, 12, 12, 11, 12, 12, 4, 12};
  for (int code = 0; const int result : kResults) EXPECT_EQ(tarniSQLiteErrorMap(code++), result);
  // SQLITE_ROW and SQLITE_DONE lie far beyond the table but report success, so they map to 0,
  // while an unknown code such as -1 gets 12.
  EXPECT_EQ(tarniSQLiteErrorMap(SQLITE_ROW), 0);
  EXPECT_EQ(tarniSQLiteErrorMap(SQLITE_DONE), 0);
  EXPECT_EQ(tarniSQLiteErrorMap(-1), 12);
}

TEST_F(DataStoreTest, RefusesWhatIsNoPlaceForADatabase) {
  makeFolders(at("/folder"));
  makeFifo(at("/fifo"));
  // The database of this name does not exist; the FIFO in its journal's place is enough to have it
  // refused.
  makeFifo(at("/trapped.db-journal"));
  std::filesystem::create_symlink(file_, at("/link"));
  std::filesystem::create_symlink(at("/missing"), at("/dangling"));
  std::filesystem::create_symlink(root(), at("/folder-link"));

  // A link as the last component is refused, whether or not its target exists. A link as the
  // folder is accepted for test.db, which exists, but not for making new.db.
  const std::pair<std::string, tarnResult> cases[] = {
      {"/folder", tarnFailed},
      {"/fifo", tarnFailed},
      {"/trapped.db", tarnFailed},
      {"/link", tarnFailed},
      {"/dangling", tarnFailed},
      {"/test.db/new.db", tarnIOError},
      {"/folder-link/new.db", tarnIOError},
      {'/' + std::string(1024, 'n'), tarnBadArgument},
      {"/folder-link/test.db", tarnOK},
  };
  for (const auto& [name, status] : cases) {
    const TarniDataStore store = openUnmanaged(at(name));
    EXPECT_EQ(store.status, status) << name;
    EXPECT_EQ(store.db != nullptr, status == tarnOK) << name;
  }
  // A read-only open must not create the file either, which the next line checks.
  EXPECT_EQ(openStore(at("/missing"), gOvSchemas, schemaTypePcd, kReadOnly).status, tarnPermission);
  EXPECT_FALSE(exists(at("/missing")));
}

// A store sets the access of the folder and file that its two names give, as tarniSetDbAccess does,
// and so of no folder above a file that the folder's name alone gives.
TEST_F(DataStoreTest, SetsTheAccessOfTheFolderItIsGivenAndNoneAbove) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string above = at("/above");
  makeFolders(above, 0700);
  {
    TarniDataStore made(above, "whole.db", nullptr, false, true, schemaTypePcd, false,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_EQ(made.status, tarnOK);
  }
  // The whole path is given as the folder and the file name is empty, so the folder above is never
  // named to the store. It must keep 0700, although the file ends up with 0644.
  TarniDataStore store(above + "/whole.db", "", nullptr, false, false, schemaTypePcd, false,
                       SQLITE_OPEN_READWRITE);
  ASSERT_EQ(store.status, tarnOK);
  EXPECT_EQ(modeOf(above), 0700);
  EXPECT_EQ(modeOf(above + "/whole.db"), 0644);
}

TEST_F(DataStoreTest, AJournalThatNamesASuperJournalIsDiscardedAndTheNameLeftAlone) {
  sqliteShell(file_, "INSERT INTO t VALUES (1, 'kept')");
  // The journal's header states how many pages the database had. It has to match the real size, or
  // a rollback would also change the file's length.
  const auto pages = static_cast<std::uint32_t>(std::filesystem::file_size(file_) / 4096);
  TarniDataStore store = openUnmanaged(file_);
  // Some of these names resemble those that SQLite gives its own super-journals and some do not.
  // In a plain rollback SQLite would delete the named file, so each must still have its content
  // afterwards.
  for (const char* name :
       {"/passwords", "/other.db-wal", "/test.db-mj0123459AB", "/test.db-mj0123459AB.d/file"}) {
    writeFile(at(name), "content");
    writeFile(file_ + "-journal", hotJournalNaming(at(name), pages));
    EXPECT_EQ(store.queryNR("SELECT * FROM t"), tarnOK) << name;
    EXPECT_EQ(readFile(at(name)), "content") << name;
    EXPECT_FALSE(exists(file_ + "-journal")) << name;
  }
  // The journal's record blanks page two, where table t begins. An intact file that still holds
  // row 1 shows that the record was dropped, not rolled back.
  EXPECT_EQ(sqliteShell(file_, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(stored(), "1");

  // Without a super-journal, a commit to two databases could not be undone as one: it is refused.
  ASSERT_EQ(store.queryNR("ATTACH '%q' AS other", at("/attached.db").c_str()), tarnOK);
  EXPECT_EQ(store.queryNR("INSERT INTO t VALUES (2, datetime())"), tarnOK);
  // CREATE starts no transaction of its own but joins the one that the INSERT began, so a single
  // commit now covers two databases.
  EXPECT_EQ(store.queryNR("CREATE TABLE other.u (a)"), tarnOK);
  EXPECT_EQ(store.commit(), tarnPermission);
  EXPECT_EQ(stored(), "1");
  EXPECT_EQ(sqliteShell(at("/attached.db"), "SELECT count(*) FROM sqlite_master"), "0");
  // Key 2 can be inserted again only because the refused commit left no open transaction with the
  // first one in it. Writing to one database needs no super-journal, so this commit passes.
  EXPECT_EQ(store.queryNR("INSERT INTO t VALUES (2, datetime())"), tarnOK);
  EXPECT_EQ(store.commit(), tarnOK);
  EXPECT_EQ(stored(), "1,2");
}

TEST_F(DataStoreTest, AFifoPlantedBesideAnOpenStoreDoesNotBlockIt) {
  // Opening a FIFO can block for good. The alarm then kills the child, and the test fails instead
  // of hanging.
  ChildProcess host([&] {
    ::alarm(60);
    TarniDataStore store = openUnmanaged(file_);
    // The FIFO appears after the store was opened, so the checks made at opening cannot have seen
    // it; the query itself has to.
    makeFifo(file_ + "-journal");
    EXPECT_EQ(store.queryNR("SELECT * FROM t"), tarnPermission);
    std::filesystem::remove(file_ + "-journal");
    // The refusal is not remembered: the same store works again once the FIFO is gone.
    EXPECT_EQ(store.queryNR("SELECT * FROM t"), tarnOK);
  });
  EXPECT_TRUE(host.succeeded());
}

// A host of root's killed between making a journal and giving it to the database's owner leaves it
// empty and root's. Root's next host takes it over, and only while it is empty.
TEST_F(DataStoreTest, RootTakesOverAnEmptyJournalOfItsOwnBesideAnotherUsersDatabase) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string theirs = at("/theirs");
  makeFolders(theirs);
  giveToUnprivileged(theirs);
  const std::string file = theirs + "/own.db";
  const std::string journal = file + "-journal";
  // The database is made by the unprivileged user and therefore belongs to them, while the journal
  // below is root's.
  EXPECT_TRUE(asUnprivileged([&] { ASSERT_EQ(openStore(file, gOvSchemas).status, tarnOK); }));
  const std::string insert = "INSERT INTO domain_data VALUES (1, 'sub', 'key', 'value')";

  writeFile(journal, "", 0600);
  // The descriptor keeps hold of this very file, whatever its path names later.
  const int left = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(left, -1);
  {
    TarniDataStore store = openStore(file, gOvSchemas);
    ASSERT_EQ(store.status, tarnOK);
    EXPECT_EQ(store.queryNR(insert.c_str()), tarnOK);
    // Whatever root's file it was, it is nobody else's now.
    struct stat found {};
    EXPECT_EQ(::fstat(left, &found), 0);
    // The file first found is still root's, while the path now names one of the unprivileged
    // user's. So the journal was replaced, not handed over, and a descriptor opened earlier gives
    // no access to the new one.
    EXPECT_EQ(found.st_uid, 0);
    ::close(left);
    // These checks come before the commit, because the journal is needed only while the
    // transaction is open.
    EXPECT_EQ(ownerOf(journal), kUnprivilegedUser);
    EXPECT_EQ(groupOf(journal), kUnprivilegedGroup);
    EXPECT_EQ(modeOf(journal), modeOf(file));
    EXPECT_EQ(store.commit(), tarnOK);
  }
  EXPECT_EQ(sqliteShell(file, "SELECT count(*) FROM domain_data"), "1");

  // Not hot, but with something in it that nobody may have written but root.
  writeFile(journal, std::string(512, '\0'), 0600);
  TarniDataStore store = openStore(file, gOvSchemas);
  ASSERT_EQ(store.status, tarnOK);
  // Opening the store succeeds; the refusal comes with the first write, which would need the
  // journal. The journal keeps its owner and the row stays.
  EXPECT_EQ(store.queryNR("DELETE FROM domain_data"), tarnPermission);
  EXPECT_EQ(ownerOf(journal), 0);
  EXPECT_EQ(sqliteShell(file, "SELECT count(*) FROM domain_data"), "1");
}

// Rolling back a journal that another user put beside a host's own database would write their
// pages into it, whether the host is root or not.
TEST_F(DataStoreTest, NoHostRollsBackAJournalThatAnotherUserPlantedBesideItsOwnDatabase) {
  TALVO_SKIP_UNLESS_ROOT();
  // A third user, neither root nor the unprivileged one, so that the rule is also tested for a
  // host without privileges.
  constexpr uid_t kHost = 4242;
  const std::string shared = at("/shared");
  makeFolders(shared, 01777);
  const std::string file = shared + "/own.db";
  const auto asHost = [](const std::function<void()>& body) {
    // Giving up root cannot be undone, so it happens in a child. The groups have to go before the
    // user, because a process that is no longer root may not change them.
    ChildProcess host([&] {
      ASSERT_EQ(::setgroups(0, nullptr), 0);
      ASSERT_EQ(::setgid(kHost), 0);
      ASSERT_EQ(::setuid(kHost), 0);
      body();
    });
    return host.succeeded();
  };
  ASSERT_TRUE(asHost([&] {
    TarniDataStore store = openStore(file, gOvSchemas);
    ASSERT_EQ(store.status, tarnOK);
    ASSERT_EQ(store.queryNR("INSERT INTO domain_data VALUES (1, 'sub', 'key', 'kept')"), tarnOK);
    ASSERT_EQ(store.commit(), tarnOK);
  }));
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  const std::string before = readFile(file);
  const auto pages = static_cast<std::uint32_t>(before.size() / 4096);
  // The sticky folder lets the other user create this file beside a database that they do not own.
  // Its mode lets the host read it, so the refusal below does not come from a mere failure to open
  // it.
  EXPECT_TRUE(asUnprivileged([&] { writeFile(file + "-journal", hotJournal(pages), 0666); }));

  EXPECT_TRUE(asHost([&] {
    TarniDataStore store = openStore(file, gOvSchemas);
    const char* value = nullptr;
    // Any error will do here; what counts is that the database below is the same byte for byte.
    EXPECT_NE(store.querySingle(&value, "SELECT value FROM domain_data"), tarnOK);
  }));
  EXPECT_EQ(readFile(file), before);
  // The host's own journal, once the planted one is gone, is rolled back as ever.
  std::filesystem::remove(file + "-journal");
  // This is the counterpart: the same journal, now the host's own, must take effect. Without it
  // the test would also pass with a journal that SQLite ignores anyway.
  ASSERT_TRUE(asHost([&] { writeFile(file + "-journal", hotJournal(pages), 0644); }));
  EXPECT_TRUE(asHost([&] {
    TarniDataStore store = openStore(file, gOvSchemas);
    const char* value = nullptr;
    // The result is left unchecked, because the rollback has just blanked page two and the query
    // may well fail. The changed file and the vanished journal are the proof.
    store.querySingle(&value, "SELECT count(*) FROM domain_data");
  }));
  EXPECT_NE(readFile(file), before);
  EXPECT_FALSE(exists(file + "-journal"));
}

TEST_F(DataStoreTest, WritesAFileThatTheKernelProtectsFromCreatingOpens) {
  // The kernel's setting belongs to the whole machine, so its rule is put into SQLite's open.
  using Open = int (*)(const char*, int, int);
  // The lambda captures nothing, so it converts to the plain function pointer that SQLite's table
  // of system calls takes.
  const Open protecting = [](const char* path, int flags, int mode) {
    // Only an open with O_CREAT on a file that already exists fails; all others reach the real
    // open.
    if ((flags & O_CREAT) == 0 || !exists(path)) return ::open(path, flags, mode);
    errno = EACCES;
    return -1;
  };
  // The replaced call would apply to every later connection of the process, so the test runs in a
  // child and sets it before opening the store.
  ChildProcess host([&] {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    ASSERT_EQ(vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(protecting)),
              SQLITE_OK);
    // The store is opened with SQLITE_OPEN_CREATE, yet it has to reach the existing file without
    // passing O_CREAT for it.
    TarniDataStore store = openUnmanaged(file_);
    EXPECT_EQ(store.queryNR("INSERT INTO t VALUES (1, 'written')"), tarnOK);
    EXPECT_EQ(store.commit(), tarnOK);
  });
  EXPECT_TRUE(host.succeeded());
  EXPECT_EQ(stored(), "1");
}

TEST_F(DataStoreTest, AClosedStoreAnswersWithItsStatus) {
  TarniDataStore never;
  // The path leads through test.db, a regular file, so it cannot be opened and the store keeps
  // tarnIOError as its status.
  TarniDataStore failed = openUnmanaged(file_ + "/new.db");
  const char* text = nullptr;
  EXPECT_EQ(never.queryNR("DELETE FROM t"), tarnFailed);
  EXPECT_EQ(failed.queryNR("DELETE FROM t"), tarnIOError);
  // querySingle answers tarnNotFound instead of the status, and sets the text to an empty string,
  // not to null.
  EXPECT_EQ(failed.querySingle(&text, "SELECT 1"), tarnNotFound);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(failed.loadSchema(1), tarnFailed);
  // With no connection there is nothing to commit, roll back or close, and that counts as success.
  EXPECT_EQ(failed.commit(), tarnOK);
  EXPECT_EQ(failed.rollback(), tarnOK);
  EXPECT_EQ(failed.dbClose(), tarnOK);
}

TEST_F(DataStoreTest, QueriesOneValue) {
  TarniDataStore store = openUnmanaged(file_);
  const char* text = nullptr;
  // Only the first column of the first row is returned; 2, 3 and 4 are ignored. The %q doubles the
  // quote in the argument, so it arrives as plain text.
  EXPECT_EQ(store.querySingle(&text, "SELECT '%q' || %d, 2 UNION ALL SELECT 3, 4", "it's ", 1), 0);
  EXPECT_STREQ(text, "it's 1");

  // The value tells failures apart. A statement that does not compile leaves an empty string,
  // while one that fails as it runs, or finds no row, leaves null. SQL NULL is also null but comes
  // with tarnOK. The abs() call compiles and fails only when run, because the lowest 64-bit
  // integer has no positive counterpart.
  const std::tuple<const char*, tarnResult, const char*> cases[] = {
      {"SELECT x''", tarnOK, ""},
      {"SELECT NULL", tarnOK, nullptr},
      {"SELECT a FROM t", tarnNotFound, nullptr},
      {"SELECT a FROM missing", tarnDatabaseError, ""},
      {"SELECT abs(-9223372036854775807 - 1)", tarnDatabaseError, nullptr},
      {nullptr, tarnBadArgument, ""},
  };
  for (const auto& [query, result, value] : cases) {
    // A marker that no query returns shows that the output is set in each case, failures included.
    text = "untouched";
    EXPECT_EQ(store.querySingle(&text, query), result) << query;
    EXPECT_STREQ(text, value) << query;
  }
  EXPECT_EQ(store.querySingle(nullptr, "SELECT 1"), tarnBadArgument);
}

TEST_F(DataStoreTest, QueriesAListRowByRow) {
  TarniDataStore store = openUnmanaged(file_);
  const char* const* list = nullptr;
  ASSERT_EQ(store.queryList(&list, "VALUES (1, 'a'), (2, NULL), (3, 'c')"), tarnOK);
  // Three rows of two columns make six entries, then the null that ends the list. The SQL NULL in
  // row two looks the same as that end, so the entries are read by number; entriesOf would stop
  // after three.
  EXPECT_THAT(std::vector(list, list + 7),
              ElementsAre(testing::StrEq("1"), testing::StrEq("a"), testing::StrEq("2"), nullptr,
                          testing::StrEq("3"), testing::StrEq("c"), nullptr));

  EXPECT_EQ(store.queryList(&list, "SELECT a FROM t"), tarnNotFound);
  EXPECT_THAT(entriesOf(list), IsEmpty());
  // The first row is fine and the second fails. The caller gets an empty list, not the part that
  // was read.
  EXPECT_EQ(store.queryList(&list, "SELECT 1 UNION ALL SELECT abs(-9223372036854775807 - 1)"),
            tarnDatabaseError);
  EXPECT_THAT(entriesOf(list), IsEmpty());
  EXPECT_EQ(store.queryList(nullptr, "SELECT 1"), tarnBadArgument);
}

TEST_F(DataStoreTest, OnlyThreeWordsStartATransaction) {
  TarniDataStore store = openUnmanaged(file_);
  // The word must come first and in capitals: lower case or a leading space is enough to miss it.
  // A DELETE on a missing table fails and still leaves a transaction open.
  const std::pair<const char*, bool> cases[] = {
      {"INSERT INTO t VALUES (1, 1)", true},
      {"UPDATE t SET b = 0", true},
      {"DELETE FROM t", true},
      {"DELETE FROM missing", true},
      {"insert INTO t VALUES (2, 2)", false},
      {" INSERT INTO t VALUES (3, 3)", false},
      {"REPLACE INTO t VALUES (4, 4); DELETE FROM t", false},
  };
  for (const auto& [statement, starts] : cases) {
    store.queryNR(statement);
    // SQLite turns autocommit off for as long as a transaction is open. Statements without one
    // take effect at once, so the rollback below does not undo them.
    EXPECT_EQ(sqlite3_get_autocommit(store.db) == 0, starts) << statement;
    EXPECT_EQ(store.rollback(), tarnOK);
  }
  store.suppressImplicitBegin = true;
  EXPECT_EQ(store.queryNR("INSERT INTO t VALUES (5, 5)"), tarnOK);
  // Row 5 is there without a commit because the implicit transaction was suppressed. Rows 2 to 4
  // also show that the DELETE after the semicolon had no effect.
  EXPECT_EQ(stored(), "2,3,4,5");
}

TEST_F(DataStoreTest, ARefusedWriteSpoilsNoOtherAndDestructionCommitsNothing) {
  {
    TarniDataStore store = openUnmanaged(file_);
    EXPECT_EQ(store.queryNR("INSERT INTO t VALUES (1, 1)"), tarnOK);
    // The duplicate key undoes this statement alone; the first insert stays in the transaction and
    // is committed below.
    EXPECT_EQ(store.queryNR("INSERT INTO t VALUES (1, 1)"), tarnConstraint);
    // An open store refuses to be opened again, and the transaction under way survives the
    // attempt.
    EXPECT_EQ(store.dbOpen(kReadWrite), tarnFailed);
    EXPECT_EQ(store.commit(), tarnOK);
    // This insert is still uncommitted when the scope ends, so the destructor has to discard it.
    EXPECT_EQ(store.queryNR("INSERT INTO t VALUES (2, 2)"), tarnOK);
  }
  EXPECT_EQ(stored(), "1");
}

TEST_F(DataStoreTest, AStatementThatOutlivesTheStoreTakesTheLockWithIt) {
  TarniDataStore store = openUnmanaged(file_);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(prepareIn(store, nullptr, "SELECT 1"), tarnBadArgument);
  ASSERT_EQ(prepareIn(store, &statement, "INSERT INTO t VALUES (%d, 1)", 1), tarnOK);
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);

  // SQLite cannot finish closing while a statement exists, so the store reports tarnBusy but
  // counts as closed from here on.
  EXPECT_EQ(store.dbClose(), tarnBusy);
  EXPECT_EQ(store.status, tarnFailed);
  sqlite3_finalize(statement);
  // The shell can write, so the lock is gone. Row 1 is missing although its step was done, so it
  // was part of a transaction that nobody committed.
  EXPECT_EQ(sqliteShell(file_, "INSERT INTO t VALUES (2, 2); SELECT a FROM t"), "2");
}

// The host's own connections go through SQLite's own VFS, whose system calls every connection of
// that kind shares.
TEST_F(DataStoreTest, LeavesTheHostsConnectionsAlone) {
  sqlite3_vfs* own = sqlite3_vfs_find(nullptr);
  const sqlite3_syscall_ptr open = own->xGetSystemCall(own, "open");
  const TarniDataStore store = openUnmanaged(file_);
  ASSERT_EQ(store.status, tarnOK);
  // The store is still open at this point, so neither the default VFS nor its open call may have
  // been exchanged even for a while.
  EXPECT_EQ(sqlite3_vfs_find(nullptr), own);
  EXPECT_EQ(own->xGetSystemCall(own, "open"), open);
}

// The file's folder is held for SQLite, which names the file through it for as long as it is open.
TEST_F(DataStoreTest, AStoreClosedUnderAHostsStatementHoldsNoDescriptorOnceThatIsFinalized) {
  const std::size_t before = namesIn("/proc/self/fd").size();
  // A hundred rounds make a leak of even one descriptor per store plain in the final count.
  for (int round = 0; round < 100; ++round) {
    TarniDataStore store = openUnmanaged(file_);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(prepareIn(store, &statement, "SELECT a FROM t"), tarnOK);
    EXPECT_EQ(store.dbClose(), tarnBusy);
    // This completes the close that the store could not, and must release the folder's descriptor
    // too.
    sqlite3_finalize(statement);
  }
  EXPECT_EQ(namesIn("/proc/self/fd").size(), before);
}

// What another user may plant in a file of theirs costs a host that reads it 4 MiB at most, while a
// store that only root and the host may write keeps values of any length. Quoted, every byte of
// these values doubles in its statement.
TEST_F(DataStoreTest, OnlyAStoreThatOthersMayWriteBoundsItsValues) {
  makeFolders(at("/shared"), 01777);
  makeFolders(at("/own"), 0755);
  struct Case {
    const char* folder;
    bool shared;
    std::size_t length;
    bool kept;
  };
  // A value of 1 MiB becomes 2 MiB in its statement and still fits within the bound. One of 5 MiB
  // exceeds it even before quoting. The store in /own takes 16 MiB, which makes a statement of 32
  // MiB.
  const Case cases[] = {
      {"/shared", true, 1 << 20, true},
      {"/shared", true, 5 << 20, false},
      {"/own", false, 16 << 20, true},
  };
  for (const Case& place : cases) {
    SCOPED_TRACE(std::string(place.folder) + " " + std::to_string(place.length));
    const std::string value(place.length, '\'');
    TarniDataStore store(at(place.folder), "long.db", gOvSchemas, place.shared, true, schemaTypePcd,
                         true, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_EQ(store.status, tarnOK);
    const tarnResult inserted = store.queryNR(
        "INSERT OR REPLACE INTO domain_data VALUES (1, 'sub', 'key', '%q')", value.c_str());
    EXPECT_EQ(inserted == tarnOK, place.kept);
    // A refused value leaves nothing to read back or commit.
    if (!place.kept) continue;
    const char* read = nullptr;
    EXPECT_EQ(store.querySingle(&read, "SELECT value FROM domain_data WHERE key = 'key'"), tarnOK);
    EXPECT_EQ(std::string_view(read == nullptr ? "" : read).size(), value.size());
    EXPECT_EQ(store.commit(), tarnOK);
  }
}

// The look at the schema is over once prepare answers, and the host steps the statement when it
// likes: a schema changed meanwhile fails it, and is not taken up by compiling it anew.
TEST_F(DataStoreTest, AHostsStatementMeetsNoSchemaButTheOneItWasCompiledOn) {
  const std::string shared = at("/shared");
  makeFolders(shared, 01777);
  TarniDataStore store(shared, "cache.db", gOvSchemas, true, true, schemaTypePcd, true,
                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_EQ(store.status, tarnOK);
  ASSERT_EQ(store.queryNR("INSERT INTO domain_data VALUES (1, 'sub', 'key', 'ours')"), tarnOK);
  // The commit releases the lock, without which the shell could not change the schema below.
  ASSERT_EQ(store.commit(), tarnOK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(prepareIn(store, &statement, "SELECT value FROM domain_data"), tarnOK);
  EXPECT_EQ(sqliteShell(shared + "/cache.db",
                        "ALTER TABLE domain_data RENAME TO original;"
                        "CREATE VIEW domain_data AS SELECT 'planted' AS value"),
            "");
  // The step gives only the general error and sqlite3_finalize the precise one, as with statements
  // from sqlite3_prepare. One from sqlite3_prepare_v2 would be compiled anew by the step and read
  // from the view.
  EXPECT_EQ(sqlite3_step(statement), SQLITE_ERROR);
  EXPECT_EQ(sqlite3_finalize(statement), SQLITE_SCHEMA);
}

// A look holds for the transaction in which it was made, and for no later one of the session.
TEST_F(DataStoreTest, ASchemaChangedBetweenTwoTransactionsIsSeenBeforeTheSecond) {
  const std::string shared = at("/shared");
  makeFolders(shared, 01777);
  TarniDataStore store(shared, "cache.db", gOvSchemas, true, true, schemaTypePcd, true,
                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_EQ(store.status, tarnOK);
  ASSERT_EQ(store.queryNR("INSERT INTO domain_data VALUES (1, 'sub', 'kept', 'v')"), tarnOK);
  ASSERT_EQ(store.commit(), tarnOK);
  // Had the next insert been carried out, this trigger would have deleted the row committed
  // before.
  EXPECT_EQ(sqliteShell(shared + "/cache.db",
                        "CREATE TRIGGER t AFTER INSERT ON domain_data BEGIN "
                        "DELETE FROM domain_data WHERE key = 'kept'; END"),
            "");
  EXPECT_EQ(store.queryNR("INSERT INTO domain_data VALUES (1, 'sub', 'new', 'v')"),
            tarnDatabaseError);
  // The result does not matter: whatever the commit does, neither the refused row nor the
  // trigger's deletion may reach the file.
  store.commit();
  EXPECT_EQ(sqliteShell(shared + "/cache.db", "SELECT group_concat(key) FROM domain_data"), "kept");
}

TEST_F(DataStoreTest, BuffersStayWhileThePoolGrows) {
  TarniDataStore store;
  std::vector<int*> buffers;
  // Each buffer gets its own number, and all are read only after the last allocation, so one that
  // moved or overlapped another would show.
  for (int i = 0; i < 100; ++i) buffers.push_back(new (store.allocBuffer(sizeof(int))) int(i));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(*buffers[i], i);
#ifndef __SANITIZE_ADDRESS__  // Which ends the process instead.
  // A request for the largest possible size must give null, not a block that is too small.
  EXPECT_EQ(TarniPool().malloc(ULONG_MAX), nullptr);
#endif
}

}  // namespace
}  // namespace talvo::test
