#include "analytics/queue/queue_file.h"

#include <mutex>
#include <vector>

#include "analytics/log/loggers.h"
#include "analytics/platform/paths.h"
#include "foundation/util/files.h"
#include "os/file_system.h"
#include "os/fork_safe_mutex.h"

namespace talvo::qrm::analytics {
namespace {

constexpr const char* kCountMetadataTables =
    "select count(*) from sqlite_master where name='qrm_metadata'";
constexpr const char* kCountEventTables =
    "select count(*) from sqlite_master where name='qrm_analytics'";

// IMMEDIATE: a reader that wants to write while another process does is refused without waiting.
constexpr const char* kBegin = R"(BEGIN IMMEDIATE TRANSACTION "CREATE DB")";
constexpr const char* kEnd = R"(END TRANSACTION "CREATE DB")";
constexpr const char* kRollback = R"(ROLLBACK TRANSACTION "CREATE DB")";

constexpr const char* kCreateMetadataTable =
    "CREATE TABLE IF NOT EXISTS `qrm_metadata` ( `name` varchar(100), `value` TEXT );";
// The table has no key. The fixed rowid leaves one row when two processes both found it missing.
constexpr const char* kInsertSchemaVersion =
    "INSERT OR REPLACE INTO `qrm_metadata` (rowid, `name`, `value`) "
    "VALUES (1, 'SchemaVersion', '1.0')";
constexpr const char* kCreateEventTable =
    "CREATE TABLE IF NOT EXISTS `qrm_analytics` (`index` INTEGER PRIMARY KEY AUTOINCREMENT, "
    "`analytics_type` TEXT, `data` TEXT, `datetime` INTEGER, `client` TEXT, "
    "`failure_count` INTEGER DEFAULT 0, `seentime` INTEGER DEFAULT 0); ";

// What the queue's file may hold: what our statements make, also where another process has made
// only one of the tables so far. Worked out once per process, and kept until its end.
std::span<const os::Schema> queueSchemas() {
  static auto& mutex = *new os::ForkSafeMutex();
  static auto& schemas = *new std::vector<os::Schema>();
  const std::lock_guard lock(mutex);
  if (schemas.empty()) {
    const std::vector<const char*> tables[] = {
        {}, {kCreateMetadataTable}, {kCreateEventTable}, {kCreateMetadataTable, kCreateEventTable}};
    for (const auto& statements : tables) {
      if (auto schema = os::schemaMadeBy(statements)) schemas.push_back(std::move(*schema));
    }
  }
  return schemas;
}

QueueResult createDatabaseSchema(Connection& db, bool metadataTable, bool eventTable) {
  const struct {
    bool isNeeded;
    const char* sql;
    const char* complaint;
  } steps[] = {
      {true, kBegin, "Failed in begin db create transaction"},
      {metadataTable, kCreateMetadataTable,
       "Failed execute SQL_CREATE_QRM_METADATA_TABLE, Error %d"},
      {metadataTable, kInsertSchemaVersion, "Failed insert SchemaVersion, Error %d"},
      {eventTable, kCreateEventTable, "Failed SQL_CREATE_QRM_DATA_TABLE, Error %d"},
      {true, kEnd, "Failed in end db create transaction"},
  };
  const RollbackGuard rollback(db, kRollback);
  QueueResult result = kQueueOk;
  for (const auto& [isNeeded, sql, complaint] : steps) {
    if (isNeeded && result == kQueueOk) result = db.executeOrLog(complaint, sql);
  }
  analyticsLog().info(kAnalyticsComponent, "%s Completed", "createDatabaseSchema");
  return result;
}

bool isTableMissing(Connection& db, const char* count, const char* label) {
  bool missing = true;
  if (db.execute(count, {}, [&](const Row& row) {
        missing = row.integer(0) == 0;
        return true;
      }) != kQueueOk) {
    analyticsLog().warn(kAnalyticsComponent,
                        "Failed in looking for SQL_NUM_TABLE_QUERY_ANALYTICS_%s table, "
                        "will create 1 now",
                        label);
  }
  return missing;
}

QueueResult createUpdateDb(Connection& db) {
  const bool metadataMissing = isTableMissing(db, kCountMetadataTables, "METADATA");
  const bool eventsMissing = isTableMissing(db, kCountEventTables, "DATA");
  const QueueResult result = metadataMissing || eventsMissing
                                 ? createDatabaseSchema(db, metadataMissing, eventsMissing)
                                 : kQueueOk;
  analyticsLog().info(kAnalyticsComponent, "%s Completed", "createUpdateDb");
  return result;
}

bool createFolderFor(const std::string& path) {
  analyticsLog().debug(kAnalyticsComponent, "Creating DB ref with path as %s", path.c_str());
  std::string folder = path;
  parentDirectory(folder);
  if (fileExists(folder) || createFolder(folder)) return true;
  analyticsLog().error(kAnalyticsComponent, "Unable to create directory %s", folder.c_str());
  return false;
}

// SQLite would follow a link, and with a FIFO for a journal would open and then fail every query.
bool isRegularOrMissing(const std::string& path) {
  const auto info = os::fileInfo(path, os::Links::noFollow);
  return !info || info->type == os::FileType::regular;
}

}  // namespace

QueueResult getDbPath(const std::optional<os::User>& user, std::string& path) {
  if (!getUserAppSupportFolder(path, user)) {
    analyticsLog().error(kAnalyticsComponent, "Unable to get user's roaming folder");
    return kQueueNoUserFolder;
  }
  path += "/Talvo/WEXA/qrmanalytics.db";
  return kQueueOk;
}

QueueResult createDbRef(Connection& db, const std::string& path, const QueueWaits& waits) {
  if (!fileExists(path) && !createFolderFor(path)) return kQueueIoError;
  if (!isRegularOrMissing(path) || !isRegularOrMissing(path + "-journal")) {
    analyticsLog().error(kAnalyticsComponent, "Error while opening SQLite connection %d",
                         SQLITE_CANTOPEN);
    return toQueueResult(SQLITE_CANTOPEN);
  }
  if (const QueueResult result = db.open(path, waits, queueSchemas()); result != kQueueOk)
    return result;

  const QueueResult result = createUpdateDb(db);
  if (result == kQueueOk) return kQueueOk;
  analyticsLog().error(kAnalyticsComponent, "Error while updating schema %d", result);
  // A file that is only busy holds other processes' events. So may the one that another process has
  // meanwhile put in place of the damaged one.
  const bool isDamaged = result == kQueueCorrupt && !db.hasMoved();
  if (!db.close()) analyticsLog().error(kAnalyticsComponent, "Error while closing SQLite session");
  if (isDamaged) removeFile(path.c_str());
  return result;
}

}  // namespace talvo::qrm::analytics
