// The life of an event in the queue: queued, leased, and then deleted or counted as failed.
#include <ctime>
#include <new>
#include <optional>

#include "analytics/log/loggers.h"
#include "analytics/platform/platform_info.h"
#include "analytics/queue/database_handler.h"
#include "os/sqlite_guard.h"

namespace talvo::qrm::analytics {
namespace {

constexpr std::int64_t kLeaseSeconds = 600;

constexpr const char* kInsert =
    "INSERT INTO `qrm_analytics` (`analytics_type`, `data`, `datetime`, `client`) "
    "VALUES (?, ?, ?, ?)";

// IMMEDIATE: a reader that wants to write while another process does is refused without waiting.
constexpr const char* kBeginFetch = R"(BEGIN IMMEDIATE TRANSACTION "QUEUE FETCH")";
constexpr const char* kEndFetch = R"(END TRANSACTION "QUEUE FETCH")";
constexpr const char* kRollbackFetch = R"(ROLLBACK TRANSACTION "QUEUE FETCH")";
// The console user may write rows of any length into their queue. Those that a lease would take
// are measured first, without their values; the long ones are removed, and the others read, by
// their rowids, which no index or schema of that user's can give another meaning.
constexpr const char* kSelectPendingRows =
    "SELECT rowid FROM `qrm_analytics` "
    "WHERE `analytics_type` = ? AND (`seentime` < ? OR `seentime` IS NULL) ORDER BY rowid LIMIT ?";
constexpr const char* kDeleteRows =
    "DELETE FROM `qrm_analytics` WHERE rowid IN (SELECT value FROM json_each(?))";
constexpr const char* kSelectRows =
    "SELECT `index`, `data` FROM `qrm_analytics` WHERE rowid IN (SELECT value FROM json_each(?))";

// These take their rows as one JSON array, since SQLite limits both the depth of a condition and
// the number of parameters.
constexpr const char* kMarkSeen =
    "UPDATE `qrm_analytics` SET `seentime` = ? WHERE `index` IN (SELECT value FROM json_each(?))";
constexpr const char* kDelete =
    "DELETE FROM `qrm_analytics` WHERE `index` IN (SELECT value FROM json_each(?))";
constexpr const char* kCountFailure =
    "UPDATE `qrm_analytics` SET `failure_count` = `failure_count` + 1 "
    "WHERE `index` IN (SELECT value FROM json_each(?))";

constexpr const char* kPurge = "DELETE FROM `qrm_analytics` WHERE `failure_count` > 50";

std::string toJsonArray(const std::vector<EventIndex>& indices) {
  std::string list;
  for (const EventIndex index : indices) {
    if (!list.empty()) list += ',';
    list += std::to_string(index);
  }
  return '[' + list + ']';
}

// The rows that a lease would take, measured without their values. Those that are longer than an
// upload may carry are removed, and logged, until none of them is; each round removes at least
// one. `fitting` then holds the rowids of the others.
QueueResult measurePending(Connection& db, std::string_view type, std::int64_t leasedBefore,
                           std::int64_t limit, std::vector<EventIndex>& fitting) {
  while (true) {
    fitting.clear();
    std::vector<EventIndex> overlong;
    // The rows come in rowid order. One that does not follow its predecessor is met again, through
    // pages that lead back to pages already read: such a tree repeats its rows without end.
    bool isDamaged = false;
    std::optional<EventIndex> last;
    QueueResult result = db.executeOrLog(
        "Failed in fetching pending events, Error %d", kSelectPendingRows,
        {type, leasedBefore, limit}, [&](const Row& row) {
          const std::int64_t rowid = row.integer(0);
          isDamaged = last && rowid <= *last;
          if (isDamaged) return false;
          last = rowid;
          const auto bytes = db.valueBytes("qrm_analytics", "data", rowid);
          if (!bytes || *bytes <= kMaxEventBytes) {
            fitting.push_back(rowid);
            return true;
          }
          analyticsLog().warn(kAnalyticsComponent,
                              "Removing event %lld of %lld bytes, more than an upload may carry",
                              static_cast<long long>(rowid), static_cast<long long>(*bytes));
          overlong.push_back(rowid);
          return true;
        });
    if (result == kQueueOk && isDamaged) {
      analyticsLog().error(kAnalyticsComponent, "Failed in fetching pending events, Error %d",
                           kQueueCorrupt);
      return kQueueCorrupt;
    }
    if (result != kQueueOk || overlong.empty()) return result;
    result = db.executeOrLog("Failed to remove events that are too long to send, Error %d",
                             kDeleteRows, {toJsonArray(overlong)});
    if (result != kQueueOk) return result;
  }
}

QueueResult lease(Connection& db, EventTexts& leased, std::string_view type, std::int64_t limit) {
  const RollbackGuard rollback(db, kRollbackFetch);
  QueueResult result = db.executeOrLog("Failed to SQL_BEGIN_QUEUEFETCH with error %d", kBeginFetch);
  if (result != kQueueOk) return result;

  const std::int64_t now = std::time(nullptr);
  std::vector<EventIndex> rows;
  result = measurePending(db, type, now - kLeaseSeconds, limit, rows);
  if (result != kQueueOk) return result;

  std::vector<EventIndex> indices;
  if (!rows.empty()) {
    result = db.executeOrLog("Failed in fetching pending events, Error %d", kSelectRows,
                             {toJsonArray(rows)}, [&](const Row& row) {
                               indices.push_back(row.integer(0));
                               leased[indices.back()] = row.text(1);
                               return true;
                             });
    if (result != kQueueOk) return result;
  }
  analyticsLog().info(kAnalyticsComponent, "Got %zu pending analytics events, processing",
                      indices.size());

  if (!indices.empty()) {
    result = db.executeOrLog("Failed SQL_UPDATE_SEENTIME, Error %d", kMarkSeen,
                             {now, toJsonArray(indices)});
    if (result != kQueueOk) return result;
  }
  return db.executeOrLog("Failed SQL_END_QUEUEFETCH, Error %d", kEndFetch);
}

void purgeFailedEvents(Connection& db) {
  if (db.executeOrLog("Failed to delete failed events, error occured %d", kPurge) == kQueueOk) {
    analyticsLog().trace(kAnalyticsComponent, "Deleted %d failed events event successfully",
                         db.changes());
  }
}

QueueResult settle(Connection& db, const std::vector<EventIndex>& indices, bool success) {
  const QueueResult result = db.execute(success ? kDelete : kCountFailure, {toJsonArray(indices)});
  if (result == kQueueOk) {
    analyticsLog().trace(kAnalyticsComponent, "Updated %zu event successfully", indices.size());
  } else {
    analyticsLog().error(kAnalyticsComponent, "Failed to update events %zu, error occured %d",
                         indices.size(), result);
  }
  purgeFailedEvents(db);
  return result;
}

}  // namespace

template <typename Operation>
QueueResult DatabaseHandler::exclusively(Operation operation) noexcept {
  const std::lock_guard lock(mutex_);
  const auto guard = hold(queueSemaphore_);
  // However many statements the operation runs, it lets go of the semaphore within the bound.
  const os::StatementBound bound;
  try {
    // SQLite creates a journal beside the file for every write.
    const os::UserRights rights(user_);
    // SQLite finds a journal by its name. It would take that of the file which is there now for a
    // leftover of ours, and delete it in the middle of another process's commit.
    if (db_.hasMoved()) return kQueueAccessDenied;
    // After a rollback that failed, a write would be acknowledged and never committed.
    const QueueResult ready = db_.inTransaction() ? db_.execute(kRollbackFetch) : kQueueOk;
    return ready == kQueueOk ? operation() : ready;
  } catch (const std::bad_alloc&) {
    return kQueueNoMemory;
  }
}

QueueResult DatabaseHandler::queueEvent(std::string_view data, std::string_view type,
                                        const std::string& client) noexcept {
  // An upload would remove it unsent, after the caller had been told that it was queued.
  if (data.size() > static_cast<std::size_t>(kMaxEventBytes)) {
    analyticsLog().error(kAnalyticsComponent,
                         "Unable to queue an analytics event of %zu bytes, more than an upload "
                         "may carry",
                         data.size());
    return kQueueFailed;
  }
  const QueueResult result = exclusively([&] {
    std::string time;
    currentIsoTime(time);
    return db_.execute(kInsert, {type, data, ' ' + time, client});
  });
  if (result == kQueueOk) {
    analyticsLog().trace(kAnalyticsComponent, "Queued event successfully for %s", client.c_str());
  } else {
    analyticsLog().error(kAnalyticsComponent,
                         "Unable to queue analytics event for client %s, error occured %d",
                         client.c_str(), result);
  }
  return result;
}

QueueResult DatabaseHandler::fetchEvents(EventTexts& out, std::string_view type,
                                         std::int64_t limit) noexcept {
  EventTexts leased;
  const QueueResult result = exclusively([&] { return lease(db_, leased, type, limit); });
  if (result == kQueueOk) {
    leased.merge(out);  // This way round, an index that `out` has already takes the new text.
    out.swap(leased);
  }
  analyticsLog().info(kAnalyticsComponent, "%s Completed", "fetchEvents");
  return result;
}

QueueResult DatabaseHandler::updateEventStatus(const std::vector<EventIndex>& indices,
                                               bool success) noexcept {
  const QueueResult result = exclusively([&] {
    analyticsLog().info(kAnalyticsComponent, "Updating event status of %zu events as %s",
                        indices.size(), success ? "success" : "failed");
    return indices.empty() ? kQueueNoIndices : settle(db_, indices, success);
  });
  analyticsLog().info(kAnalyticsComponent, "%s Completed", "updateEventStatus");
  return result;
}

}  // namespace talvo::qrm::analytics
