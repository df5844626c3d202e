// What another user can put into the databases that they may write, against root's hosts: cache.db,
// which every user may write, and the event queue, which belongs to the user at the console.

#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "analytics/queue/connection.h"
#include "analytics/queue/database_handler.h"
#include "talvo/productdb.h"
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

class PlantedSchemaTest : public Sandbox {
 protected:
  enum class Place { cache, queue };

  // What another user plants, what root's host does next and answers, and what the file then
  // holds.
  struct Planting {
    const char* name;
    Place place;
    std::string statements;
    std::function<int()> operation;
    int answer;
    const char* check;
    const char* holds;
  };

  PlantedSchemaTest() { makeFolders(at("/var/lib")); }

  // Root makes both files, each with one row that names "kept".
  void makeFiles() {
    TarnSession* session = nullptr;
    ASSERT_EQ(pcdOpenCacheSession(&session, false), tarnOK);
    ASSERT_EQ(pcdSetDomainData(session, 1, "sub", "kept", "value"), tarnOK);
    ASSERT_EQ(pcdCloseSession(session), tarnOK);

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

  // A whole session of root's host on cache.db, which answers the operation's code.
  static int inCacheSession(const std::function<tarnResult(TarnSession*)>& work) {
    TarnSession* session = nullptr;
    EXPECT_EQ(pcdOpenCacheSession(&session, false), tarnOK);
    const tarnResult answer = work(session);
    EXPECT_EQ(pcdCloseSession(session), tarnOK);
    return answer;
  }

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

  static int fetchOne(DatabaseHandler& queue) {
    EventTexts events;
    const int answer = queue.fetchEvents(events, "Ingest", 25);
    EXPECT_EQ(events.size(), answer == 0 ? 1U : 0U);
    return answer;
  }

  const std::string cache_ = inTalvoFolder("/Talvo PCD/cache/cache.db");
  std::string queue_;
};

TEST_F(PlantedSchemaTest, AnotherUsersTriggersAndViewsRunInNoHostOfRoot) {
  TALVO_SKIP_UNLESS_ROOT();
  makeFiles();
  const ShortLockWaits waits{1s};
  const Planting plantings[] = {
      {"a trigger on insert", Place::cache,
       endless("CREATE TRIGGER t AFTER INSERT ON domain_data BEGIN SELECT ", "; END"),
       [] {
         return inCacheSession([](TarnSession* session) {
           return pcdSetDomainData(session, 1, "sub", "new", "value");
         });
       },
       tarnOK, "SELECT group_concat(key) FROM domain_data", "kept,new"},
      {"a trigger on delete", Place::cache,
       endless("CREATE TRIGGER t BEFORE DELETE ON domain_data BEGIN SELECT ", "; END"),
       [] {
         return inCacheSession(
             [](TarnSession* session) { return pcdRemoveDomainData(session, 1, "sub", "kept"); });
       },
       tarnOK, "SELECT count(*) FROM domain_data", "0"},
      {"a view in the place of the table", Place::cache,
       endless("ALTER TABLE domain_data RENAME TO original;"
               "CREATE VIEW domain_data AS SELECT 1 AS domain, 'sub' AS subDomain, 'kept' AS key, ",
               " AS value"),
       [] {
         return inCacheSession([](TarnSession* session) {
           const char* value = nullptr;
           return pcdGetDomainData(session, 1, "sub", "kept", &value);
         });
       },
       tarnDatabaseError, "SELECT value FROM original", "value"},
      {"a trigger on insert into the queue", Place::queue,
       endless("CREATE TRIGGER t AFTER INSERT ON qrm_analytics BEGIN SELECT ", "; END"),
       [] {
         return inQueue(
             [](DatabaseHandler& queue) { return queue.queueEvent("new", "Ingest", "Mirel"); });
       },
       0, "SELECT group_concat(data) FROM qrm_analytics", "kept,new"},
      {"a trigger on update in the queue", Place::queue,
       endless("CREATE TRIGGER t AFTER UPDATE ON qrm_analytics BEGIN SELECT ", "; END"),
       [] { return inQueue(fetchOne); }, 0, "SELECT count(*) FROM qrm_analytics WHERE seentime > 0",
       "1"},
      {"a view in the place of the queue", Place::queue,
       endless("ALTER TABLE qrm_analytics RENAME TO original;"
               "CREATE VIEW qrm_analytics AS SELECT 2 AS `index`, 'Ingest' AS analytics_type, ",
               " AS data, 0 AS seentime"),
       [] { return inQueue(fetchOne); }, 1, "SELECT count(*) FROM original WHERE seentime = 0",
       "1"},
      // One step of a statement can compute these for as long as their writer likes.
      {"a check constraint on the table", Place::cache,
       "ALTER TABLE domain_data RENAME TO original;"
       "CREATE TABLE domain_data (domain INTEGER, subDomain TEXT, key TEXT, value TEXT, "
       "CHECK (length(printf('%.*c', 300000000, 'x')) > 0))",
       setInNewCacheSession, tarnDatabaseError, "SELECT count(*) FROM original", "1"},
      {"a virtual table in the place of the table", Place::cache,
       "ALTER TABLE domain_data RENAME TO original;"
       "CREATE VIRTUAL TABLE domain_data USING fts5(domain, subDomain, key, value, content='')",
       setInNewCacheSession, tarnDatabaseError, "SELECT count(*) FROM original", "1"},
      {"a default of the queue's", Place::queue,
       "ALTER TABLE qrm_analytics RENAME TO original;"
       "CREATE TABLE qrm_analytics (`index` INTEGER PRIMARY KEY AUTOINCREMENT, "
       "`analytics_type` TEXT, `data` TEXT, `datetime` INTEGER, `client` TEXT, `failure_count` "
       "INTEGER DEFAULT (length(printf('%.*c', 300000000, 'x'))), `seentime` INTEGER DEFAULT 0)",
       [] { return inQueue(queueOne); }, -1, "SELECT count(*) FROM original", "1"},
      {"a partial index in the queue", Place::queue,
       "CREATE INDEX i ON qrm_analytics (data) WHERE(length(printf('%.*c', 300000000, data)) > 0)",
       [] { return inQueue(queueOne); }, -1, "SELECT count(*) FROM qrm_analytics", "1"},
      {"an index on an expression in the queue", Place::queue,
       "CREATE INDEX i ON qrm_analytics (length(printf('%.*c', 300000000, data)))",
       [] { return inQueue(queueOne); }, -1, "SELECT count(*) FROM qrm_analytics", "1"},
  };

  for (const Planting& planting : plantings) {
    const std::string& file = fileOf(planting.place);
    const std::string copy = readFile(file);
    EXPECT_TRUE(asUnprivileged([&] { EXPECT_EQ(sqliteShell(file, planting.statements), ""); }))
        << planting.name;

    ChildProcess host([&] {
      ::alarm(kPatienceSeconds);
      EXPECT_EQ(waits.withinBound(planting.operation), planting.answer);
    });
    EXPECT_TRUE(host.succeeded()) << planting.name;
    EXPECT_EQ(sqliteShell(file, planting.check), planting.holds) << planting.name;
    // A host that hung and was ended leaves its journal.
    std::filesystem::remove(file + "-journal");
    writeFile(file, copy, modeOf(file));
  }
}

TEST_F(PlantedSchemaTest, TheSessionThatMadeTheCacheRunsNoTriggerPlantedSince) {
  TALVO_SKIP_UNLESS_ROOT();
  const ShortLockWaits waits{1s};
  Gate made;
  Gate planted;
  ChildProcess host([&] {
    ::alarm(kPatienceSeconds);
    TarnSession* session = nullptr;
    ASSERT_EQ(pcdOpenCacheSession(&session, false), tarnOK);
    made.open();
    planted.wait();
    EXPECT_EQ(waits.withinBound([&] { return pcdSetDomainData(session, 1, "sub", "new", "v"); }),
              tarnOK);
    EXPECT_EQ(pcdCloseSession(session), tarnOK);
  });
  made.wait();
  EXPECT_TRUE(asUnprivileged([&] {
    EXPECT_EQ(sqliteShell(cache_, endless("CREATE TRIGGER t AFTER INSERT ON domain_data BEGIN "
                                          "SELECT ",
                                          "; END")),
              "");
  }));
  planted.open();
  EXPECT_TRUE(host.succeeded());
  EXPECT_EQ(sqliteShell(cache_, "SELECT key FROM domain_data"), "new");
}

TEST_F(PlantedSchemaTest, OnlyTheFilesOfRootAloneRunTheirTriggers) {
  TALVO_SKIP_UNLESS_ROOT();
  const struct {
    const char* folder;
    mode_t mode;
    bool givenAway;
    tarnResult answer;
  } places[] = {
      {"/root's", 0755, false, tarnConstraint},
      {"/everybody's", 01777, false, tarnOK},
      {"/root's with another user's file", 0755, true, tarnOK},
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
              place.answer)
        << place.folder;
  }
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
