// Domain data and the event queue, beside the same statements on a connection of our own.

#include <sqlite3.h>

#include <memory>

#include "analytics/queue/database_handler.h"
#include "benchmarks/comparison.h"
#include "os/user.h"
#include "talvo/productdb.h"

namespace talvo::bench {
namespace {

using qrm::analytics::DatabaseHandler;
using Session = std::unique_ptr<TarnSession, decltype(&pcdCloseSession)>;
using Database = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

constexpr int kDomain = 1;
constexpr char kSubdomain[] = "Updates";
constexpr char kKey[] = "Key50";
constexpr char kValue[] = "a value of 24 characters";

std::string cacheDatabasePath() {
  return underRoot("/var/lib/Talvo/Talvo PCD/cache/cache.db");
}

Session openWithRows() {
  cacheDatabasePath();
  TarnSession* opened = nullptr;
  require(pcdOpenCacheSession(&opened, false) == tarnOK, "opening a session");
  Session session(opened, pcdCloseSession);
  for (int row = 0; row < 100; ++row) {
    pcdSetDomainData(opened, kDomain, kSubdomain, ("Key" + std::to_string(row)).c_str(), kValue);
  }
  require(pcdSessionCommit(opened) == tarnOK, "filling the table");
  return session;
}

Database openBare(const std::string& path) {
  sqlite3* database = nullptr;
  require(sqlite3_open(path.c_str(), &database) == SQLITE_OK, "opening a database");
  return {database, sqlite3_close};
}

Statement prepare(const Database& database, const char* text) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(database.get(), text, -1, &statement, nullptr);
  return {statement, sqlite3_finalize};
}

// Formats, compiles and runs a statement, and reads its first column if there is one.
template <typename... Arguments>
void runBare(const Database& database, int expected, const char* format, Arguments... arguments) {
  char* text = sqlite3_mprintf(format, arguments...);
  const Statement statement = prepare(database, text);
  sqlite3_free(text);
  require(sqlite3_step(statement.get()) == expected, "a bare statement");
  if (expected == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(statement.get(), 0));
}

void domainDataGet(benchmark::State& state) {
  const Session session = openWithRows();
  while (state.KeepRunning()) {
    const char* value = nullptr;
    require(pcdGetDomainData(session.get(), kDomain, kSubdomain, kKey, &value) == tarnOK, "a get");
  }
}
BENCHMARK(domainDataGet);

void bareSqliteGet(benchmark::State& state) {
  openWithRows();
  const Database database = openBare(cacheDatabasePath());
  while (state.KeepRunning()) {
    runBare(database, SQLITE_ROW,
            "SELECT value FROM domain_data WHERE domain = %d AND subdomain = '%q' AND key = '%q'",
            kDomain, kSubdomain, kKey);
  }
}
BENCHMARK(bareSqliteGet);

// Both inside one transaction, so that no flush hides the difference.
void domainDataSet(benchmark::State& state) {
  const Session session = openWithRows();
  while (state.KeepRunning()) {
    require(pcdSetDomainData(session.get(), kDomain, kSubdomain, kKey, kValue) == tarnOK, "a set");
  }
}
BENCHMARK(domainDataSet);

void bareSqliteSet(benchmark::State& state) {
  openWithRows();
  const Database database = openBare(cacheDatabasePath());
  runBare(database, SQLITE_DONE, "%s", "BEGIN");
  while (state.KeepRunning()) {
    runBare(database, SQLITE_DONE,
            "INSERT OR REPLACE INTO domain_data (domain, subdomain, key, value) "
            "VALUES (%d, '%q', '%q', '%q')",
            kDomain, kSubdomain, kKey, kValue);
  }
}
BENCHMARK(bareSqliteSet);

// A whole session on a cache.db that exists: what a host pays for each short visit.
void cacheSession(benchmark::State& state) {
  openWithRows();
  while (state.KeepRunning()) {
    TarnSession* session = nullptr;
    require(pcdOpenCacheSession(&session, false) == tarnOK, "opening a session");
    require(pcdCloseSession(session) == tarnOK, "closing a session");
  }
}
BENCHMARK(cacheSession);

// The same file opened, its version read, and closed on bare SQLite.
void bareSqliteSession(benchmark::State& state) {
  openWithRows();
  while (state.KeepRunning()) {
    const Database database = openBare(cacheDatabasePath());
    runBare(database, SQLITE_ROW, "%s", "SELECT value FROM pcd_meta WHERE key = 'schema_version'");
  }
}
BENCHMARK(bareSqliteSession);

// The queue, open for as long as this lives.
struct Queue {
  Queue() {
    const std::string home = os::servedUser().value().home.substr(underRoot("/").size() - 1);
    path = underRoot(home + "/Library/Application Support/Talvo/WEXA/qrmanalytics.db");
    handler = DatabaseHandler::GetInstance();
    require(handler != nullptr, "opening the queue");
  }
  ~Queue() { DatabaseHandler::ReleaseInstance(&handler); }

  const std::string event = std::string(800, 'e');  // As long as a real one.
  std::string path;
  DatabaseHandler* handler = nullptr;
};

void queueEvent(benchmark::State& state) {
  const Queue queue;
  while (state.KeepRunning()) {
    require(queue.handler->queueEvent(queue.event, "Ingest", "KestraLib") == 0, "queueing");
  }
}
BENCHMARK(queueEvent)->UseRealTime();

void bareSqliteInsert(benchmark::State& state) {
  const Queue queue;
  const Database database = openBare(queue.path);
  const Statement insert =
      prepare(database,
              "INSERT INTO qrm_analytics (analytics_type, data, datetime, client) "
              "VALUES ('Ingest', ?, ' 2026-01-01T00:00:00.000Z', 'KestraLib')");
  sqlite3_bind_text(insert.get(), 1, queue.event.c_str(), -1, nullptr);
  while (state.KeepRunning()) {
    require(sqlite3_step(insert.get()) == SQLITE_DONE, "a bare insert");
    sqlite3_reset(insert.get());
  }
}
BENCHMARK(bareSqliteInsert)->UseRealTime();

}  // namespace
}  // namespace talvo::bench
