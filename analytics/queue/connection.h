#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "analytics/queue/queue_result.h"
#include "analytics/queue/queue_waits.h"
#include "os/sqlite_guard.h"

namespace talvo::qrm::analytics {

// The current row of a query. A null reads as 0 or as the empty text.
class Row {
 public:
  explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

  std::int64_t integer(int column) const;
  std::string text(int column) const;

 private:
  sqlite3_stmt* statement_;
};

// The queue's SQLite connection. It logs its failures and answers them as a QueueResult. One thread
// at a time, and only `open` while it is closed.
class Connection {
 public:
  using Parameter = std::variant<std::int64_t, std::string_view>;
  using Parameters = std::initializer_list<Parameter>;
  // Answers whether to read on: the statement ends, as done, at a row that answers false.
  using RowHandler = std::function<bool(const Row&)>;

  // Creates the file when it is missing. The file is the console user's, and is used only with a
  // schema that `accepted` holds, which outlives the connection: another one does not open, and
  // once one appears later, every statement fails with SQLITE_SCHEMA until the connection is opened
  // again, whatever the file holds by then.
  QueueResult open(const std::string& path, const QueueWaits& waits,
                   std::span<const os::Schema> accepted);
  // False when SQLite objects. The connection is closed either way.
  bool close();

  // Runs one statement, with up to six attempts while the file is busy. `sql` is a constant: it is
  // compiled once, and logged when it fails. Whatever varies is a parameter.
  QueueResult execute(const char* sql, Parameters parameters = {},
                      const RowHandler& onRow = {}) noexcept;

  // The same, and after a failure also logs `complaint`, a format that is given the QueueResult.
  QueueResult executeOrLog(const char* complaint, const char* sql, Parameters parameters = {},
                           const RowHandler& onRow = {}) noexcept;

  bool inTransaction() const;
  // The rows that the last statement changed.
  int changes() const;
  // Whether the path no longer names the file that was opened.
  bool hasMoved() const;

  // The length in bytes of a text or blob value of the row whose rowid is `row`, learnt without
  // reading the value. Empty where the row holds no such value, or has gone.
  std::optional<std::int64_t> valueBytes(const char* table, const char* column,
                                         std::int64_t row) const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };

  int attempt(const char* sql, Parameters parameters, const RowHandler& onRow);
  int run(const char* sql, Parameters parameters, const RowHandler& onRow);

  std::unique_ptr<sqlite3, Closer> db_;
  std::map<const char*, std::unique_ptr<sqlite3_stmt, Closer>> statements_;
  // Goes before the connection, since it holds statements of its own.
  std::unique_ptr<os::SchemaWatch> watch_;
  std::chrono::milliseconds busyPause_{};
};

// Rolls back, when its scope ends, a transaction that was begun and not ended.
class RollbackGuard {
 public:
  RollbackGuard(Connection& db, const char* rollback) : db_(db), rollback_(rollback) {}
  ~RollbackGuard() {
    if (db_.inTransaction()) db_.execute(rollback_);
  }

  RollbackGuard(const RollbackGuard&) = delete;
  RollbackGuard& operator=(const RollbackGuard&) = delete;

 private:
  Connection& db_;
  const char* rollback_;
};

}  // namespace talvo::qrm::analytics
