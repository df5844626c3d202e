/*
 * Runs the queue's SQL on a SQLite file that other processes may hold or alter. A call passes from
 * execute, which retries while the file is busy, through attempt, which puts the schema watch
 * around it, to run, which binds and steps the statement. SQLite's codes travel back up the same
 * way and become a QueueResult in execute. Compiled statements stay in statements_ until close.
 */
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

// A row of the most that an upload carries is far shorter; the lists of rows that a lease of
// hundreds of thousands of events passes to its statements are not.
constexpr int kLargestValue = 4 << 20;

// A statement that is left unfinished keeps its lock on the file, and its texts are only borrowed.
struct Rewinder {
  void operator()(sqlite3_stmt* statement) const {
    // The result is dropped because it only repeats the error of the last step, which run has
    // already returned.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }
};

int bind(sqlite3_stmt* statement, int position, const Connection::Parameter& parameter) {
  if (const auto* text = std::get_if<std::string_view>(&parameter)) {
    // SQLite binds a null pointer as NULL and not as empty text, hence orEmpty. SQLITE_STATIC
    // makes no copy, so the text has to live until the bindings are cleared.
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
  // The value is not NULL, so a null pointer here means that memory ran out. Thrown from a row
  // handler, this reaches execute, which turns it into SQLITE_NOMEM.
  if (text == nullptr) throw std::bad_alloc();
  // The length is asked for after the text, because fetching the text may convert the value and
  // change its size.
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

QueueResult Connection::open(const std::string& path, const QueueWaits& waits,
                             std::span<const os::Schema> accepted) {
  sqlite3* db = nullptr;
  const int result = os::openGuarded(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db, true);
  // Owned before the result is checked, since SQLite can hand out a handle even when opening
  // fails. After a failure, close() releases what is left.
  db_.reset(db);
  if (result != SQLITE_OK) {
    analyticsLog().error(kAnalyticsComponent, "Error while opening SQLite connection %d", result);
    return toQueueResult(result);
  }
  // This is the wait inside SQLite; busyPause_ is the one between the attempts of execute.
  if (sqlite3_busy_timeout(db, static_cast<int>(waits.busyTimeout.count())) != SQLITE_OK) {
    analyticsLog().warn(kAnalyticsComponent, "Error while setting up SQL_SINGLE_TIMEOUT");
  }
  busyPause_ = waits.busyPause;
  // The file is the console user's, and root's hosts use it too.
  os::boundStatements(db);
  if (!os::distrustFile(db, kLargestValue)) {
    analyticsLog().error(kAnalyticsComponent, "Error while opening SQLite connection %d",
                         SQLITE_ERROR);
    return toQueueResult(SQLITE_ERROR);
  }
  watch_ = std::make_unique<os::SchemaWatch>(db, accepted);
  // The first look loads the schema, within its bounds. A file that cannot be read now is left to
  // the statements that follow, which look again.
  const int looked = watch_->lookNow();
  if (looked == SQLITE_SCHEMA) {
    analyticsLog().error(kAnalyticsComponent, "Error while opening SQLite connection %d", looked);
    return toQueueResult(looked);
  }
  return kQueueOk;
}

bool Connection::close() {
  // sqlite3_close refuses while statements are unfinalized, so the cached ones and those of the
  // watch go first. A connection that was never opened closes with true, as SQLite accepts a null
  // handle.
  statements_.clear();
  watch_.reset();
  return sqlite3_close(db_.release()) == SQLITE_OK;
}

// A retry runs the statement from its start, so onRow has to bear seeing the first rows again. It
// may let no exception but std::bad_alloc escape: any other ends the process at noexcept.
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
  os::WatchEntry entry = watch_ ? watch_->enter(sql) : os::WatchEntry();
  if (entry.code() != SQLITE_OK) return entry.code();
  const int result = run(sql, parameters, onRow);
  const int ended = entry.end(result == SQLITE_DONE);
  // The statement's own error comes first. A finished statement still fails when the watch does:
  // SQLITE_DONE followed by SQLITE_BUSY gives SQLITE_BUSY, and execute tries again.
  return result == SQLITE_DONE && ended != SQLITE_OK ? ended : result;
}

int Connection::run(const char* sql, Parameters parameters, const RowHandler& onRow) {
  // The key is the address of the text, not its characters. A buffer refilled with other SQL would
  // run the old statement, so callers pass constants. If compiling fails, the slot stays empty and
  // the next call compiles again.
  auto& compiled = statements_[sql];
  if (!compiled) {
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v2(db_.get(), sql, -1, &statement, nullptr);
    if (result != SQLITE_OK) return result;
    compiled.reset(statement);
  }

  // Rewinds the statement on every way out, exceptions included, while the map keeps owning it.
  // onRow must not execute the same SQL, as both would share this one statement.
  const std::unique_ptr<sqlite3_stmt, Rewinder> statement(compiled.get());
  for (int position = 1; const Parameter& parameter : parameters) {
    const int result = bind(statement.get(), position++, parameter);
    if (result != SQLITE_OK) return result;
  }
  while (true) {
    const int result = sqlite3_step(statement.get());
    if (result != SQLITE_ROW) return result;
    if (onRow && !onRow(Row(statement.get()))) return SQLITE_DONE;
  }
}

bool Connection::inTransaction() const {
  // Autocommit is off from BEGIN until the transaction ends. SQLite itself rolls back after some
  // errors; this then answers false, and RollbackGuard does nothing.
  return sqlite3_get_autocommit(db_.get()) == 0;
}

int Connection::changes() const {
  // SQLite counts for INSERT, UPDATE and DELETE; a SELECT in between leaves the earlier number
  // standing.
  return sqlite3_changes(db_.get());
}

bool Connection::hasMoved() const {
  // Stays 0 if SQLite cannot answer, which then reads as not moved.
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
  // An open handle would keep its read lock and stop close() from succeeding. After a failed open
  // the handle is null, which SQLite ignores.
  sqlite3_blob_close(value);
  return bytes;
}

}  // namespace talvo::qrm::analytics
