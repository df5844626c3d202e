// What another user can put into the databases that they may write, against root's hosts: cache.db,
// which every user may write, and the event queue, which belongs to the user at the console.

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdarg>
#include <filesystem>
#include <functional>

#include "analytics/queue/connection.h"
#include "analytics/queue/database_handler.h"
#include "talvo/productdb.h"
#include "tests/productdb/fixture.h"
#include "tests/support/lock_waits.h"
#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using namespace std::chrono_literals;
using qrm::analytics::DatabaseHandler;
using qrm::analytics::EventTexts;

// A value that SQLite would compute for ever.
constexpr char kEndless[] =
    "(WITH RECURSIVE c (x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c)";

// How long a host may take before the test takes it to hang.
constexpr unsigned kPatienceSeconds = 10;

std::string endless(std::string_view before, std::string_view after = "") {
  return std::string(before) + kEndless + std::string(after);
}

// Another user's table, and their trigger on `table` that writes into it.
std::string plantedTriggerOn(std::string_view table) {
  return "CREATE TABLE planted (a); CREATE TRIGGER t AFTER INSERT ON " + std::string(table) +
         " BEGIN INSERT INTO planted VALUES (1); END";
}

class PlantedSchemaTest : public Sandbox {
 protected:
  enum class Place { cache, queue };

  // What another user plants, and what the file then holds once root's host has tried it.
  struct Planting {
    const char* name;
    Place place;
    std::string statements;
    const char* check;
    const char* holds;
  };

  // Plain tables with as many columns each, made by the shell from a file, since the statements
  // are longer than a command line may be.
  std::string tables(int count, int columns) const {
    std::string statements;
    for (int table = 0; table < count; ++table) {
      statements += "CREATE TABLE t" + std::to_string(table) + " (";
      for (int column = 0; column < columns; ++column) {
        statements += (column == 0 ? "c" : ", c") + std::to_string(column) + " INTEGER";
      }
      statements += ");\n";
    }
    const std::string file = at("/tables-" + std::to_string(count) + ".sql");
    writeFile(file, statements);
    return ".read " + file;
  }

  PlantedSchemaTest() { makeFolders(at("/var/lib")); }

  // Root makes cache.db, with one row that names "kept".
  static void fillCacheWithRoot() {
    TarnSession* session = nullptr;
    ASSERT_EQ(pcdOpenCacheSession(&session, false), tarnOK);
    ASSERT_EQ(pcdSetDomainData(session, 1, "sub", "kept", "value"), tarnOK);
    ASSERT_EQ(pcdCloseSession(session), tarnOK);
  }

  // Root makes both files, each with one row that names "kept".
  void makeFiles() {
    fillCacheWithRoot();

    const std::string home = logInAtConsole();
    queue_ = home + "/Library/Application Support/Talvo/WEXA/qrmanalytics.db";
    makeFolders(home + "/Library/Application Support/Talvo");
    giveToUnprivileged(home);
    DatabaseHandler* queue = DatabaseHandler::GetInstance();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->queueEvent("kept", "Ingest", "Mirel"), 0);
    DatabaseHandler::ReleaseInstance(&queue);
  }

  const std::string& fileOf(Place place) const { return place == Place::cache ? cache_ : queue_; }

  // -1 where root's host cannot have the queue.
  template <typename Work>
  static int inQueue(Work work) {
    DatabaseHandler* queue = DatabaseHandler::GetInstance();
    if (queue == nullptr) return -1;
    const int answer = work(*queue);
    DatabaseHandler::ReleaseInstance(&queue);
    return answer;
  }

  // Root's host setting a value in a session of its own on cache.db, which answers the first code
  // that is not tarnOK.
  static int setInNewCacheSession() {
    TarnSession* session = nullptr;
    tarnResult answer = pcdOpenCacheSession(&session, false);
    if (answer == tarnOK) answer = pcdSetDomainData(session, 1, "sub", "new", "value");
    if (session != nullptr) {
      EXPECT_EQ(pcdCloseSession(session), tarnOK);
    }
    return answer;
  }

  static int queueOne(DatabaseHandler& queue) { return queue.queueEvent("new", "Ingest", "Mirel"); }

  const std::string cache_ = inTalvoFolder("/Talvo PCD/cache/cache.db");
  std::string queue_;
};

TEST_F(PlantedSchemaTest, AFileWithAnySchemaButOursIsNotUsedByAHostOfRoot) {
  TALVO_SKIP_UNLESS_ROOT();
  makeFiles();
  const ShortLockWaits waits{1s};
  const std::string like =
      "'" + std::string(20000, 'a') + "' LIKE '%" + std::string(20000, 'a') + "b'";
  const Planting plantings[] = {
      {"a trigger on insert", Place::cache,
       endless("CREATE TRIGGER t AFTER INSERT ON domain_data BEGIN SELECT ", "; END"),
       "SELECT group_concat(key) FROM domain_data", "kept"},
      {"a trigger on delete", Place::cache,
       endless("CREATE TRIGGER t BEFORE DELETE ON domain_data BEGIN SELECT ", "; END"),
       "SELECT count(*) FROM domain_data", "1"},
      {"a view in the place of the table", Place::cache,
       endless("ALTER TABLE domain_data RENAME TO original;"
               "CREATE VIEW domain_data AS SELECT 1 AS domain, 'sub' AS subDomain, 'kept' AS key, ",
               " AS value"),
       "SELECT value FROM original", "value"},
      // One step of a statement can compute these for as long as their writer likes.
      {"a check constraint on the table", Place::cache,
       "ALTER TABLE domain_data RENAME TO original;"
       "CREATE TABLE domain_data (domain INTEGER, subDomain TEXT, key TEXT, value TEXT, "
       "CHECK (length(printf('%.*c', 300000000, 'x')) > 0))",
       "SELECT count(*) FROM original", "1"},
      {"a default that computes", Place::cache,
       "ALTER TABLE domain_data RENAME TO original;"
       "CREATE TABLE domain_data (domain INTEGER, subDomain TEXT, key TEXT, value TEXT, "
       "extra DEFAULT (" +
           like + "))",
       "SELECT count(*) FROM original", "1"},
      {"a virtual table in the place of the table", Place::cache,
       "ALTER TABLE domain_data RENAME TO original;"
       "CREATE VIRTUAL TABLE domain_data USING fts5(domain, subDomain, key, value, content='')",
       "SELECT count(*) FROM original", "1"},
      {"a table beside ours", Place::cache, "CREATE TABLE extra (a)",
       "SELECT group_concat(key) FROM domain_data", "kept"},
      {"statistics", Place::cache, "ANALYZE", "SELECT group_concat(key) FROM domain_data", "kept"},
      {"tables wider than ours", Place::cache, tables(20, 2000),
       "SELECT group_concat(key) FROM domain_data", "kept"},
      {"a schema larger than a read of it may take", Place::cache, tables(2000, 60),
       "SELECT group_concat(key) FROM domain_data", "kept"},
      {"a trigger on insert into the queue", Place::queue,
       endless("CREATE TRIGGER t AFTER INSERT ON qrm_analytics BEGIN SELECT ", "; END"),
       "SELECT group_concat(data) FROM qrm_analytics", "kept"},
      {"a trigger on update in the queue", Place::queue,
       endless("CREATE TRIGGER t AFTER UPDATE ON qrm_analytics BEGIN SELECT ", "; END"),
       "SELECT count(*) FROM qrm_analytics WHERE seentime = 0", "1"},
      {"a view in the place of the queue", Place::queue,
       endless("ALTER TABLE qrm_analytics RENAME TO original;"
               "CREATE VIEW qrm_analytics AS SELECT 2 AS `index`, 'Ingest' AS analytics_type, ",
               " AS data, 0 AS seentime"),
       "SELECT count(*) FROM original WHERE seentime = 0", "1"},
      {"a default of the queue's", Place::queue,
       "ALTER TABLE qrm_analytics RENAME TO original;"
       "CREATE TABLE qrm_analytics (`index` INTEGER PRIMARY KEY AUTOINCREMENT, "
       "`analytics_type` TEXT, `data` TEXT, `datetime` INTEGER, `client` TEXT, `failure_count` "
       "INTEGER DEFAULT (" +
           like + "), `seentime` INTEGER DEFAULT 0)",
       "SELECT count(*) FROM original", "1"},
      {"a partial index in the queue", Place::queue,
       "CREATE INDEX i ON qrm_analytics (data) WHERE(length(printf('%.*c', 300000000, data)) > 0)",
       "SELECT count(*) FROM qrm_analytics", "1"},
      {"an index on an expression in the queue", Place::queue,
       "CREATE INDEX i ON qrm_analytics (length(printf('%.*c', 300000000, data)))",
       "SELECT count(*) FROM qrm_analytics", "1"},
      // The lease would measure the rows by their ids and then take them by the column's values.
      {"a column named rowid in the queue", Place::queue,
       "ALTER TABLE qrm_analytics RENAME TO original;"
       "CREATE TABLE qrm_analytics (`rowid` INTEGER, `index` INTEGER PRIMARY KEY AUTOINCREMENT, "
       "`analytics_type` TEXT, `data` TEXT, `datetime` INTEGER, `client` TEXT, "
       "`failure_count` INTEGER DEFAULT 0, `seentime` INTEGER DEFAULT 0)",
       "SELECT count(*) FROM original", "1"},
      // Each would take an event and then never lease it.
      {"a queue without its lease", Place::queue,
       "ALTER TABLE qrm_analytics RENAME TO original;"
       "CREATE TABLE qrm_analytics (`index` INTEGER PRIMARY KEY AUTOINCREMENT, "
       "`analytics_type` TEXT, `data` TEXT, `datetime` INTEGER, `client` TEXT, "
       "`failure_count` INTEGER DEFAULT 0)",
       "SELECT count(*) FROM original", "1"},
      {"a collation that only another user's program knows", Place::queue,
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = replace(sql, '`data` TEXT', '`data` TEXT COLLATE private') "
       "WHERE name = 'qrm_analytics'",
       "SELECT count(*) FROM qrm_analytics", "1"},
  };

  for (const Planting& planting : plantings) {
    const std::string& file = fileOf(planting.place);
    const std::string copy = readFile(file);
    EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(sqliteShell(file, planting.statements), ""); }))
        << planting.name;

    ChildProcess host([&] {
      ::alarm(kPatienceSeconds);
      if (planting.place == Place::cache) {
        EXPECT_EQ(waits.withinBound(setInNewCacheSession), tarnDatabaseError) << planting.name;
      } else {
        // The queue cannot be had, so that the host's event is refused, and not taken and lost.
        EXPECT_EQ(waits.withinBound([] { return inQueue(queueOne); }), -1) << planting.name;
      }
    });
    EXPECT_TRUE(host.succeeded()) << planting.name;
    EXPECT_EQ(sqliteShell(file, planting.check), planting.holds) << planting.name;
    std::filesystem::remove(file + "-journal");
    writeFile(file, copy, modeOf(file));
  }
}

TEST_F(PlantedSchemaTest, ASchemaChangedUnderAnOpenHostIsLookedAtBeforeItsNextStatement) {
  TALVO_SKIP_UNLESS_ROOT();
  makeFiles();
  const ShortLockWaits waits{1s};
  const struct {
    const char* name;
    std::string inCache;
    std::string inQueue;
  } plantings[] = {
      {"an endless trigger",
       endless("CREATE TRIGGER t AFTER INSERT ON domain_data BEGIN SELECT ", "; END"),
       endless("CREATE TRIGGER t AFTER INSERT ON qrm_analytics BEGIN SELECT ", "; END")},
      // Each insert would make a value of 800 MB.
      {"a check that takes all memory",
       "ALTER TABLE domain_data RENAME TO original;"
       "CREATE TABLE domain_data (domain, subDomain, key, value, "
       "CHECK (length(hex(zeroblob(400000000))) > 0))",
       "ALTER TABLE qrm_analytics RENAME TO original;"
       "CREATE TABLE qrm_analytics (`index` INTEGER PRIMARY KEY AUTOINCREMENT, `analytics_type`, "
       "`data`, `datetime`, `client`, `failure_count` DEFAULT 0, `seentime` DEFAULT 0, "
       "CHECK (length(hex(zeroblob(400000000))) > 0))"},
  };
  for (const auto& planting : plantings) {
    const std::string cache = readFile(cache_);
    const std::string queue = readFile(queue_);
    Gate opened;
    Gate planted;
    ChildProcess host([&] {
      ::alarm(kPatienceSeconds);
#ifndef __SANITIZE_ADDRESS__  // Which needs more address space than that for itself.
      // Under 1 GiB, so that a step which made such a value would fail the host.
      const rlimit space{1UL << 30, 1UL << 30};
      ::setrlimit(RLIMIT_AS, &space);
#endif
      TarnSession* session = nullptr;
      ASSERT_EQ(pcdOpenCacheSession(&session, false), tarnOK);
      DatabaseHandler* events = DatabaseHandler::GetInstance();
      ASSERT_NE(events, nullptr);
      opened.open();
      planted.wait();
      EXPECT_EQ(waits.withinBound([&] { return pcdSetDomainData(session, 1, "sub", "new", "v"); }),
                tarnDatabaseError);
      EXPECT_EQ(waits.withinBound([&] { return queueOne(*events); }), 1);
      EXPECT_EQ(pcdCloseSession(session), tarnOK);
      DatabaseHandler::ReleaseInstance(&events);
    });
    opened.wait();
    EXPECT_TRUE(asUnprivileged([&] {
      EXPECT_EQ(sqliteShell(cache_, planting.inCache), "");
      EXPECT_EQ(sqliteShell(queue_, planting.inQueue), "");
    }));
    planted.open();
    EXPECT_TRUE(host.succeeded()) << planting.name;
    EXPECT_EQ(sqliteShell(cache_, "SELECT count(*) FROM domain_data WHERE key = 'new'"), "0")
        << planting.name;
    for (const std::string& file : {cache_, queue_}) std::filesystem::remove(file + "-journal");
    writeFile(cache_, cache, modeOf(cache_));
    writeFile(queue_, queue, modeOf(queue_));
  }
}

// SQLite keeps the schema that it last read in the connection, and the cookie that told it to read
// one is the other user's to set.
TEST_F(PlantedSchemaTest, ASchemaOnceRefusedStaysRefusedWhateverItsCookieSaysLater) {
  TALVO_SKIP_UNLESS_ROOT();
  makeFiles();
  const ShortLockWaits waits{1s};
  const std::string cookies[] = {sqliteShell(cache_, "PRAGMA schema_version"),
                                 sqliteShell(queue_, "PRAGMA schema_version")};
  Gate opened;
  Gate planted;
  Gate refused;
  Gate setBack;
  ChildProcess host([&] {
    ::alarm(kPatienceSeconds);
    TarnSession* session = nullptr;
    ASSERT_EQ(pcdOpenCacheSession(&session, false), tarnOK);
    DatabaseHandler* events = DatabaseHandler::GetInstance();
    ASSERT_NE(events, nullptr);
    const auto write = [&] { return pcdSetDomainData(session, 1, "sub", "new", "v"); };
    opened.open();
    planted.wait();
    EXPECT_EQ(waits.withinBound(write), tarnDatabaseError);
    EXPECT_EQ(waits.withinBound([&] { return queueOne(*events); }), 1);
    refused.open();
    setBack.wait();
    EXPECT_EQ(waits.withinBound(write), tarnDatabaseError);
    EXPECT_EQ(waits.withinBound([&] { return queueOne(*events); }), 1);
    EXPECT_EQ(pcdCloseSession(session), tarnOK);
    DatabaseHandler::ReleaseInstance(&events);
  });
  opened.wait();
  EXPECT_TRUE(asUnprivileged([&] {
    EXPECT_EQ(sqliteShell(cache_, plantedTriggerOn("domain_data")), "");
    EXPECT_EQ(sqliteShell(queue_, plantedTriggerOn("qrm_analytics")), "");
  }));
  planted.open();
  refused.wait();
  EXPECT_TRUE(asUnprivileged([&] {
    EXPECT_EQ(sqliteShell(cache_, "PRAGMA schema_version = " + cookies[0]), "");
    EXPECT_EQ(sqliteShell(queue_, "PRAGMA schema_version = " + cookies[1]), "");
  }));
  setBack.open();
  EXPECT_TRUE(host.succeeded());
  for (const std::string& file : {cache_, queue_}) {
    EXPECT_EQ(sqliteShell(file, "SELECT count(*) FROM planted"), "0") << file;
  }
  EXPECT_EQ(sqliteShell(cache_, "SELECT count(*) FROM domain_data WHERE key = 'new'"), "0");
  EXPECT_EQ(sqliteShell(queue_, "SELECT count(*) FROM qrm_analytics"), "1");

  // The refusal belongs to the connection that met the schema, not to the file: once the other
  // user takes their objects back, a new one writes.
  EXPECT_TRUE(asUnprivileged([&] {
    EXPECT_EQ(sqliteShell(cache_, "DROP TRIGGER t; DROP TABLE planted"), "");
    EXPECT_EQ(sqliteShell(queue_, "DROP TRIGGER t; DROP TABLE planted"), "");
  }));
  EXPECT_EQ(setInNewCacheSession(), tarnOK);
  EXPECT_EQ(inQueue(queueOne), 0);
}

// A statement that the host compiled and steps itself has SQLite let go of the schema where it
// meets another cookie, and SQLite then reads whatever the file holds when it next compiles one,
// however its cookie was set back meanwhile.
TEST_F(PlantedSchemaTest, AHostsOwnStatementLetsInNoSchemaWhoseCookieIsSetBack) {
  TALVO_SKIP_UNLESS_ROOT();
  fillCacheWithRoot();
  const std::string folder = std::filesystem::path(cache_).parent_path();
  const std::string cache = readFile(cache_);
  const std::string cookie = sqliteShell(cache_, "PRAGMA schema_version");
  constexpr char kWrite[] = "INSERT INTO domain_data VALUES (1, 'sub', 'new', 'v')";
  // What the host does once the other user has set the cookie back.
  const std::function<tarnResult(TarniDataStore&)> nextCalls[] = {
      [&](TarniDataStore& store) { return store.queryNR(kWrite); },
      [&](TarniDataStore& store) {
        sqlite3_stmt* statement = nullptr;
        const tarnResult prepared = prepareIn(store, &statement, kWrite);
        if (prepared == tarnOK) sqlite3_step(statement);
        sqlite3_finalize(statement);
        return prepared;
      },
  };
  for (const auto& next : nextCalls) {
    {
      TarniDataStore store(folder, "cache.db", gOvSchemas, true, false, schemaTypePcd, true,
                           SQLITE_OPEN_READWRITE);
      ASSERT_EQ(store.status, tarnOK);
      sqlite3_stmt* statement = nullptr;
      ASSERT_EQ(prepareIn(store, &statement, "SELECT value FROM domain_data"), tarnOK);
      EXPECT_TRUE(asUnprivileged(
          [&] { EXPECT_EQ(sqliteShell(cache_, plantedTriggerOn("domain_data")), ""); }));
      EXPECT_NE(sqlite3_step(statement), SQLITE_ROW);
      sqlite3_finalize(statement);
      EXPECT_TRUE(asUnprivileged(
          [&] { EXPECT_EQ(sqliteShell(cache_, "PRAGMA schema_version = " + cookie), ""); }));
      EXPECT_EQ(next(store), tarnDatabaseError);
      EXPECT_EQ(store.commit(), tarnOK);
    }
    EXPECT_EQ(sqliteShell(cache_, "SELECT count(*) FROM planted"), "0");
    EXPECT_EQ(sqliteShell(cache_, "SELECT count(*) FROM domain_data WHERE key = 'new'"), "0");
    writeFile(cache_, cache, modeOf(cache_));
  }
}

TEST_F(PlantedSchemaTest, EveryStoreOfOurSchemaRunsItsTriggersWhoeverMayWriteIt) {
  TALVO_SKIP_UNLESS_ROOT();
  const struct {
    const char* folder;
    mode_t mode;
    bool givenAway;
  } places[] = {
      {"/root's", 0755, false},
      {"/everybody's", 01777, false},
      {"/root's with another user's file", 0755, true},
      {"/root's, which its group may write", 0775, false},
  };
  for (const auto& place : places) {
    const std::string folder = at(place.folder);
    makeFolders(folder, place.mode);
    TarniDataStore(folder, "pcd.db", gPcdSchemas, false, true, schemaTypePcd, true,
                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (place.givenAway) giveToUnprivileged(folder + "/pcd.db");
    TarniDataStore store(folder, "pcd.db", gPcdSchemas, false, true, schemaTypePcd, true,
                         SQLITE_OPEN_READWRITE);
    // The schema's trigger refuses data of a payload that does not exist.
    EXPECT_EQ(store.queryNR("INSERT INTO payload_data VALUES ('none', 'domain', 'key', 'value')"),
              tarnConstraint)
        << place.folder;
  }

  // A host that is not root, in a folder of its own that its group may write, as a umask of 002
  // makes it.
  const std::string own = at("/own");
  makeFolders(own, 0775);
  giveToUnprivileged(own);
  EXPECT_TRUE(asUnprivileged([&] {
    TarniDataStore store(own, "pcd.db", gPcdSchemas, false, true, schemaTypePcd, true,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_EQ(store.status, tarnOK);
    EXPECT_EQ(store.queryNR("INSERT INTO payload_data VALUES ('none', 'domain', 'key', 'value')"),
              tarnConstraint);
  }));
}

// Whoever owns the file and its folder by the time of an open, another user who could change a
// folder on its way may have changed the file meanwhile.
TEST_F(PlantedSchemaTest, NoChangeOfOwnerMakesAnotherUsersTriggerOurs) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string theirs = at("/theirs");
  const std::string folder = theirs + "/Talvo PCD";
  makeFolders(folder);
  giveToUnprivileged(theirs);
  EXPECT_TRUE(asUnprivileged([&] {
    ASSERT_EQ(TarniDataStore(folder, "pcd.db", gPcdSchemas, false, true, schemaTypePcd, true,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                  .status,
              tarnOK);
    EXPECT_EQ(sqliteShell(folder + "/pcd.db",
                          "CREATE TRIGGER t AFTER INSERT ON payload_data BEGIN "
                          "DELETE FROM domain_data; END"),
              "");
  }));
  const auto open = [&] {
    return TarniDataStore(folder, "pcd.db", gPcdSchemas, false, false, schemaTypePcd, true,
                          SQLITE_OPEN_READWRITE)
        .status;
  };
  EXPECT_EQ(open(), tarnDatabaseError);
  // What the access setting of an open would have done.
  ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
  ASSERT_EQ(::chown((folder + "/pcd.db").c_str(), 0, 0), 0);
  EXPECT_EQ(open(), tarnDatabaseError);
}

// Our schema is what our statements make, whatever words and characters a host's own holds.
TEST_F(PlantedSchemaTest, AHostsOwnSchemaOpensAsTheStatementsOfItsTableMadeIt) {
  static constexpr const char* kSteps[] = {
      "CREATE TABLE pcd_meta (key TEXT NOT NULL PRIMARY KEY, value TEXT NOT NULL);",
      "CREATE TABLE notes (checksum TEXT DEFAULT 'a (b)', note TEXT);",
      "INSERT INTO pcd_meta (key, value) VALUES ('schema_version', 1);",
      "INSERT INTO pcd_meta (key, value) VALUES ('schema_compatibility_version', 1);", nullptr};
  static constexpr TarniStatementList kTable[] = {kSteps, nullptr};
  const std::string shared = at("/shared");
  makeFolders(shared, 01777);
  for (int open = 0; open < 2; ++open) {
    TarniDataStore store(shared, "notes.db", kTable, true, true, schemaTypePdb, true,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_EQ(store.status, tarnOK) << open;
    EXPECT_EQ(store.queryNR("INSERT INTO notes (note) VALUES ('n')"), tarnOK);
    EXPECT_EQ(store.commit(), tarnOK);
  }
  EXPECT_EQ(sqliteShell(shared + "/notes.db", "SELECT checksum, count(*) FROM notes"), "a (b)|2");
}

// SQLite run as root gives a journal the owner of its database, and writes and removes it.
TEST_F(PlantedSchemaTest, AJournalThatIsALinkToAnotherUsersFileIsNeitherUsedNorGivenAway) {
  TALVO_SKIP_UNLESS_ROOT();
  fillCacheWithRoot();
  const std::string theirs = at("/theirs");
  makeFolders(theirs);
  giveToUnprivileged(theirs);
  EXPECT_TRUE(asUnprivileged([&] {
    ASSERT_EQ(TarniDataStore(theirs, "own.db", gOvSchemas, false, true, schemaTypePcd, true,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                  .status,
              tarnOK);
  }));

  const std::string victim = at("/victim");
  writeFile(victim, "another user's", 0666);
  constexpr uid_t kAnotherUser = 4242;
  ASSERT_EQ(::chown(victim.c_str(), kAnotherUser, kAnotherUser), 0);
  for (const std::string& database : {cache_, theirs + "/own.db"}) {
    EXPECT_TRUE(asUnprivileged(
        [&] { ASSERT_EQ(::link(victim.c_str(), (database + "-journal").c_str()), 0); }));
    const std::size_t slash = database.rfind('/');
    TarniDataStore store(database.substr(0, slash), database.substr(slash + 1), gOvSchemas, false,
                         true, schemaTypePcd, true, SQLITE_OPEN_READWRITE);
    if (store.status == tarnOK) {
      store.queryNR("INSERT INTO domain_data VALUES (1, 'sub', 'root', 'v')");
      store.commit();
    }
    EXPECT_EQ(ownerOf(victim), kAnotherUser) << database;
    EXPECT_EQ(groupOf(victim), kAnotherUser) << database;
    EXPECT_EQ(readFile(victim), "another user's") << database;
    std::filesystem::remove(database + "-journal");
  }
}

// A fetch that leases nothing ends its transaction with a statement of its own; the next one's
// first statement still looks.
TEST_F(PlantedSchemaTest, TheQueueLooksAgainInATransactionThatFollowsAnother) {
  makeFolders(at("/store"));
  const std::string file = at("/store/queue.db");
  qrm::analytics::Connection queue;
  const os::Schema empty;
  ASSERT_EQ(queue.open(file, {}, {&empty, 1}), 0);
  const char* count = "SELECT count(*) FROM sqlite_schema";
  for (const char* statement : {"BEGIN", count, "COMMIT"}) EXPECT_EQ(queue.execute(statement), 0);
  EXPECT_EQ(sqliteShell(file, "CREATE TABLE planted (a)"), "");
  EXPECT_EQ(queue.execute("BEGIN"), 0);
  EXPECT_EQ(queue.execute(count), 1);
}

TEST_F(PlantedSchemaTest, EveryStatementEndsWithinTheBoundAndWritesNothing) {
  const ShortLockWaits waits{500ms};
  const std::string file = at("/store/own.db");
  makeFolders(at("/store"));
  ChildProcess host([&] {
    ::alarm(kPatienceSeconds);
    TarniDataStore store(at("/store"), "own.db", gOvSchemas, false, true, schemaTypePcd, true,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_EQ(store.queryNR("INSERT INTO domain_data VALUES (1, 'sub', 'first', 'value')"), tarnOK);
    EXPECT_EQ(waits.withinBound([&] {
      return store.queryNR(
          endless("INSERT INTO domain_data VALUES (1, 'sub', 'endless', ", ")").c_str());
    }),
              tarnDatabaseError);
    // The interruption took back the whole transaction, the first write included.
    EXPECT_EQ(store.commit(), tarnDatabaseError);

    qrm::analytics::Connection queue;
    const os::Schema empty;
    ASSERT_EQ(queue.open(at("/store/queue.db"), {}, {&empty, 1}), 0);
    EXPECT_EQ(waits.withinBound([&] { return queue.execute(endless("SELECT ").c_str()); }), 1);
  });
  EXPECT_TRUE(host.succeeded());
  EXPECT_EQ(sqliteShell(file, "SELECT count(*) FROM domain_data"), "0");
}

}  // namespace
}  // namespace talvo::test
