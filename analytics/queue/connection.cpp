#include "analytics/queue/connection.h"

#include <new>
#include <thread>

#include "analytics/log/loggers.h"
#include "foundation/util/strings.h"
#include "os/guarded_vfs.h"
#include "os/sqlite_guard.h"

namespace talvo::qrm::analytics {
namespace {

constexpr int kMaxAttempts = 6;

// A statement that is left unfinished keeps its lock on the file, and its texts are only borrowed.
struct Rewinder {
  void operator()(sqlite3_stmt* statement) const {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }
};

int bind(sqlite3_stmt* statement, int position, const Connection::Parameter& parameter) {
  if (const auto* text = std::get_if<std::string_view>(&parameter)) {
    return sqlite3_bind_text64(statement, position, orEmpty(text->data()), text->size(),
                               SQLITE_STATIC, SQLITE_UTF8);
  }
  return sqlite3_bind_int64(statement, position, std::get<std::int64_t>(parameter));
}

}  // namespace

std::int64_t Row::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string Row::text(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return "";
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  if (text == nullptr) throw std::bad_alloc();
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

QueueResult Connection::open(const std::string& path, const QueueWaits& waits) {
  sqlite3* db = nullptr;
  const int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                     os::guardedVfs());
  db_.reset(db);
  if (result != SQLITE_OK) {
    analyticsLog().error(kAnalyticsComponent, "Error while opening SQLite connection %d", result);
    return toQueueResult(result);
  }
  if (sqlite3_busy_timeout(db, static_cast<int>(waits.busyTimeout.count())) != SQLITE_OK) {
    analyticsLog().warn(kAnalyticsComponent, "Error while setting up SQL_SINGLE_TIMEOUT");
  }
  // The file is the console user's, and has no triggers or views of ours: any that it has would
  // run in root's hosts too, and might never end.
  os::boundStatements(db);
  if (!os::distrustSchema(db)) {
    analyticsLog().error(kAnalyticsComponent, "Error while opening SQLite connection %d",
                         SQLITE_ERROR);
    return toQueueResult(SQLITE_ERROR);
  }
  busyPause_ = waits.busyPause;
  return kQueueOk;
}

bool Connection::close() {
  statements_.clear();
  return sqlite3_close(db_.release()) == SQLITE_OK;
}

QueueResult Connection::execute(const char* sql, Parameters parameters,
                                const RowHandler& onRow) noexcept {
  // Every attempt included, since the caller holds the queue's semaphore meanwhile.
  const os::StatementBound bound;
  int result = SQLITE_BUSY;
  for (int attempts = 0; attempts < kMaxAttempts && result == SQLITE_BUSY; ++attempts) {
    try {
      result = attempt(sql, parameters, onRow);
    } catch (const std::bad_alloc&) {
      result = SQLITE_NOMEM;
    }
    if (result == SQLITE_BUSY) std::this_thread::sleep_for(busyPause_);
  }
  if (result != SQLITE_DONE) {
    analyticsLog().error(kAnalyticsComponent,
                         "Error could not executeGeneralSQLQuery. error :%d errorMsg: %s", result,
                         sqlite3_errmsg(db_.get()));
    analyticsLog().error(kAnalyticsComponent, "Sql Query Failed %s.", sql);
  }
  return toQueueResult(result);
}

QueueResult Connection::executeOrLog(const char* complaint, const char* sql, Parameters parameters,
                                     const RowHandler& onRow) noexcept {
  const QueueResult result = execute(sql, parameters, onRow);
  if (result != kQueueOk) analyticsLog().error(kAnalyticsComponent, complaint, result);
  return result;
}

int Connection::attempt(const char* sql, Parameters parameters, const RowHandler& onRow) {
  auto& compiled = statements_[sql];
  if (!compiled) {
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v2(db_.get(), sql, -1, &statement, nullptr);
    if (result != SQLITE_OK) return result;
    compiled.reset(statement);
  }

  const std::unique_ptr<sqlite3_stmt, Rewinder> statement(compiled.get());
  for (int position = 1; const Parameter& parameter : parameters) {
    const int result = bind(statement.get(), position++, parameter);
    if (result != SQLITE_OK) return result;
  }
  while (true) {
    const int result = sqlite3_step(statement.get());
    if (result != SQLITE_ROW) return result;
    if (onRow) onRow(Row(statement.get()));
  }
}

bool Connection::inTransaction() const {
  return sqlite3_get_autocommit(db_.get()) == 0;
}

int Connection::changes() const {
  return sqlite3_changes(db_.get());
}

bool Connection::hasMoved() const {
  int moved = 0;
  sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
  return moved != 0;
}

std::optional<std::int64_t> Connection::valueBytes(const char* table, const char* column,
                                                   std::int64_t row) const {
  sqlite3_blob* value = nullptr;
  const int opened = sqlite3_blob_open(db_.get(), "main", table, column, row, 0, &value);
  const std::optional<std::int64_t> bytes =
      opened == SQLITE_OK ? std::optional<std::int64_t>(sqlite3_blob_bytes(value)) : std::nullopt;
  sqlite3_blob_close(value);
  return bytes;
}

}  // namespace talvo::qrm::analytics
