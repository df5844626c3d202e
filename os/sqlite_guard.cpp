#include "os/sqlite_guard.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <memory>
#include <utility>

#include "os/file_system.h"
#include "os/guarded_vfs.h"
#include "os/lock_bound.h"
#include "os/path.h"
#include "os/user.h"
#include "os/write_access.h"

namespace talvo::os {
namespace {

// How many steps of SQLite's machine pass between two looks at the clock: a few microseconds.
constexpr int kStepsBetweenLooks = 1000;

// What reading a schema may take from the file. Ours take a few pages; SQLite reads the whole
// schema, and parses every statement of it, before it can answer anything about one.
constexpr std::int64_t kSchemaBytes = 1 << 20;

// The longest statement of ours apart from the values that it quotes, each of which may double.
constexpr std::int64_t kStatementText = 64 << 10;

// When the calling thread's statements end; never outside of a StatementBound.
constinit thread_local std::optional<std::chrono::steady_clock::time_point> statementEnd;

int pastTheEnd(void* /*context*/) {
  return statementEnd && std::chrono::steady_clock::now() >= *statementEnd ? 1 : 0;
}

bool turn(sqlite3* connection, int option, int on) {
  int now = -1;
  return sqlite3_db_config(connection, option, on, &now) == SQLITE_OK && now == on;
}

struct Finalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

std::string textOf(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text == nullptr
             ? std::string()
             : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// Compiling the first statement makes SQLite load and parse the schema.
int readSchema(sqlite3* connection, Schema& schema) {
  sqlite3_stmt* compiled = nullptr;
  int code = sqlite3_prepare_v2(connection, "SELECT type, name, tbl_name, sql FROM sqlite_schema",
                                -1, &compiled, nullptr);
  const Statement statement(compiled);
  if (code != SQLITE_OK) return code;
  while ((code = sqlite3_step(compiled)) == SQLITE_ROW) {
    std::optional<std::string> sql;
    if (sqlite3_column_type(compiled, 3) != SQLITE_NULL) sql = textOf(compiled, 3);
    schema.push_back({textOf(compiled, 0), textOf(compiled, 1), textOf(compiled, 2), sql});
  }
  std::sort(schema.begin(), schema.end());
  return code == SQLITE_DONE ? SQLITE_OK : code;
}

// Where a schema is too large or too long to read, or is one that SQLite does not make of
// statements within the connection's limits, it is not ours.
int refusedOr(int code, sqlite3* connection, const ReadBudget& budget) {
  const std::string_view message = sqlite3_errmsg(connection);
  const bool isOutOfBounds = budget.isSpent() || (code & 0xff) == SQLITE_TOOBIG ||
                             (code & 0xff) == SQLITE_INTERRUPT ||
                             message.starts_with("malformed database schema");
  return isOutOfBounds ? SQLITE_SCHEMA : code;
}

std::string_view firstWord(std::string_view text) {
  const auto start = std::find_if_not(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isspace(c) != 0; });
  const auto end =
      std::find_if_not(start, text.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
  return {start, end};
}

bool isOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view candidate) {
    return std::equal(
        word.begin(), word.end(), candidate.begin(), candidate.end(),
        [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
  });
}

// Whether a statement's text only begins, ends or marks a transaction.
bool isTransactionStatement(std::string_view text) {
  return isOneOf(firstWord(text), {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE"});
}

// Whether it begins as a statement that writes rows.
bool isRowWrite(std::string_view text) {
  return isOneOf(firstWord(text), {"INSERT", "UPDATE", "DELETE", "REPLACE"});
}

}  // namespace

bool othersMayWriteDatabase(const std::string& path) {
  // The folder may be named through a descriptor that holds it, whose name is a link.
  if (othersMayChangeAt(parentPath(path).c_str(), Links::follow)) return true;
  const auto info = fileInfo(path, Links::noFollow);
  if (!info) return !info.status().is(std::errc::no_such_file_or_directory);
  return !isOurs(info->owner) || othersMayWriteAt(path.c_str(), Links::noFollow);
}

std::optional<Schema> schemaMadeBy(std::span<const char* const> statements) {
  sqlite3* opened = nullptr;
  const int code = sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE, nullptr);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> connection(opened, sqlite3_close);
  if (code != SQLITE_OK) return std::nullopt;
  for (const char* statement : statements) {
    if (sqlite3_exec(opened, statement, nullptr, nullptr, nullptr) != SQLITE_OK)
      return std::nullopt;
  }
  Schema schema;
  if (readSchema(opened, schema) != SQLITE_OK) return std::nullopt;
  return schema;
}

bool distrustFile(sqlite3* connection, int largestValue) {
  const char* kept[] = {"json_each", nullptr};
  // No schema of ours has a view. With views off for good, a store's reading of its versions,
  // which turns them off for itself, changes no setting: a change has SQLite expire every compiled
  // statement of the connection, the one that spares a SchemaWatch its reading too.
  if (!turn(connection, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0) ||
      !turn(connection, SQLITE_DBCONFIG_DEFENSIVE, 1) ||
      !turn(connection, SQLITE_DBCONFIG_ENABLE_VIEW, 0) ||
      sqlite3_drop_modules(connection, kept) != SQLITE_OK) {
    return false;
  }
  const auto statementLength = static_cast<int>(
      std::min<std::int64_t>(2 * static_cast<std::int64_t>(largestValue) + kStatementText,
                             sqlite3_limit(connection, SQLITE_LIMIT_SQL_LENGTH, -1)));
  // Ours have a few columns, no compound, no pattern, and a few terms and arguments each.
  const struct {
    int limit;
    int value;
  } limits[] = {
      {SQLITE_LIMIT_LENGTH, largestValue}, {SQLITE_LIMIT_SQL_LENGTH, statementLength},
      {SQLITE_LIMIT_COLUMN, 64},           {SQLITE_LIMIT_EXPR_DEPTH, 100},
      {SQLITE_LIMIT_COMPOUND_SELECT, 8},   {SQLITE_LIMIT_VDBE_OP, 25000},
      {SQLITE_LIMIT_FUNCTION_ARG, 8},      {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 100},
      {SQLITE_LIMIT_VARIABLE_NUMBER, 100}, {SQLITE_LIMIT_TRIGGER_DEPTH, 16},
  };
  for (const auto& [limit, value] : limits) sqlite3_limit(connection, limit, value);
  return true;
}

void boundStatements(sqlite3* connection) {
  sqlite3_progress_handler(connection, kStepsBetweenLooks, pastTheEnd, nullptr);
}

StatementBound::StatementBound() : enclosing_(statementEnd) {
  const auto end = std::chrono::steady_clock::now() + lockBound();
  statementEnd = enclosing_ ? std::min(end, *enclosing_) : end;
}

StatementBound::~StatementBound() {
  statementEnd = enclosing_;
}

WatchEntry::WatchEntry(WatchEntry&& other) noexcept
    : holder_(std::exchange(other.holder_, nullptr)), code_(other.code_) {}

WatchEntry& WatchEntry::operator=(WatchEntry&& other) noexcept {
  if (this != &other) {
    end(false);
    holder_ = std::exchange(other.holder_, nullptr);
    code_ = other.code_;
  }
  return *this;
}

WatchEntry::~WatchEntry() {
  end(false);
}

int WatchEntry::end(bool keep) {
  SchemaWatch* holder = std::exchange(holder_, nullptr);
  return holder != nullptr ? holder->leave(keep) : SQLITE_OK;
}

SchemaWatch::SchemaWatch(sqlite3* connection, std::span<const Schema> accepted)
    : connection_(connection), accepted_(accepted) {}

SchemaWatch::~SchemaWatch() {
  for (sqlite3_stmt* statement : {begin_, beginImmediate_, commit_, rollback_, takeLock_, kept_}) {
    sqlite3_finalize(statement);
  }
}

int SchemaWatch::run(sqlite3_stmt*& statement, const char* sql) {
  if (statement == nullptr) {
    const int compiled = sqlite3_prepare_v2(connection_, sql, -1, &statement, nullptr);
    if (compiled != SQLITE_OK) return compiled;
  }
  const int code = sqlite3_step(statement);
  sqlite3_reset(statement);
  return code == SQLITE_DONE ? SQLITE_OK : code;
}

WatchEntry SchemaWatch::enter(std::string_view text, bool opensTransaction) {
  WatchEntry entry;
  if (isTransactionStatement(text)) return entry;
  if (hasRefused_) {
    entry.code_ = SQLITE_SCHEMA;
    return entry;
  }
  if (sqlite3_get_autocommit(connection_) == 0) {
    // Since the look read the file, nobody has been able to change it: a change of the schema needs
    // the lock that our reading holds off. That is so while the lock is still held and the file is
    // as the look found it, whatever statements of the host's own ended and began transactions
    // meanwhile.
    if (hasLookedInTransaction_ && sqlite3_txn_state(connection_, "main") != SQLITE_TXN_NONE &&
        dataVersion() == lookedAt_) {
      return entry;
    }
  } else {
    hasLookedInTransaction_ = false;
    // Immediate for a write: the look reads the file, and a reader would then be refused the write
    // lock without waiting for it.
    const bool writes = opensTransaction || isRowWrite(text);
    entry.code_ = writes ? run(beginImmediate_, "BEGIN IMMEDIATE") : run(begin_, "BEGIN");
    if (entry.code_ != SQLITE_OK) return entry;
    // Held from here, so that a look that runs out of memory leaves nothing begun.
    entry.holder_ = this;
  }
  entry.code_ = look();
  if (entry.code_ != SQLITE_OK) {
    // SQLite keeps the schema that it read, and the cookie that would tell it to read another is
    // the file writer's to set.
    if (entry.code_ == SQLITE_SCHEMA) hasRefused_ = true;
    // Nothing ran in what was begun for this statement.
    entry.end(false);
    return entry;
  }
  hasLookedInTransaction_ = true;
  lookedAt_ = dataVersion();
  // The caller's from now on.
  if (opensTransaction) entry.holder_ = nullptr;
  return entry;
}

int SchemaWatch::lookNow() {
  // Any statement that reads would do; this one is never compiled.
  WatchEntry entry = enter("SELECT");
  const int code = entry.code();
  entry.end(true);
  return code;
}

unsigned SchemaWatch::dataVersion() const {
  // Changes as soon as a transaction of this connection finds the file changed by another, or
  // commits a change of its own; a plain call, which reads nothing.
  unsigned version = 0;
  sqlite3_file_control(connection_, "main", SQLITE_FCNTL_DATA_VERSION, &version);
  return version;
}

int SchemaWatch::leave(bool keep) {
  hasLookedInTransaction_ = false;
  // A statement that failed may have ended the transaction already.
  if (sqlite3_get_autocommit(connection_) != 0) return SQLITE_OK;
  const int code = keep ? run(commit_, "COMMIT") : run(rollback_, "ROLLBACK");
  if (code != SQLITE_OK && keep) run(rollback_, "ROLLBACK");
  return code;
}

int SchemaWatch::look() {
  const StatementBound bound;
  const ReadBudget budget(kSchemaBytes);
  if (kept_ != nullptr) {
    // It runs only while the file's cookie is that of the schema that the last look found ours, and
    // while the connection still keeps the very schema that SQLite read for that look. SQLite drops
    // it wherever a statement, the host's own too, meets another cookie, and reads anew whatever
    // the file holds when it next compiles one: the cookie is the file writer's to set back.
    const int stepped = sqlite3_step(kept_);
    const int code = sqlite3_reset(kept_);
    if (stepped == SQLITE_DONE) return SQLITE_OK;
    if (code != SQLITE_SCHEMA) return refusedOr(code, connection_, budget);
    sqlite3_finalize(std::exchange(kept_, nullptr));
  }

  // Any step that reads the file takes its lock for the transaction, so that the schema is loaded
  // and read under the lock that the statement then runs under. SQLite would otherwise load it
  // under a lock of its own, and let go of that.
  if (const int locked = run(takeLock_, "PRAGMA schema_version"); locked != SQLITE_ROW) {
    return refusedOr(locked, connection_, budget);
  }
  Schema found;
  if (const int read = readSchema(connection_, found); read != SQLITE_OK) {
    return refusedOr(read, connection_, budget);
  }
  if (std::find(accepted_.begin(), accepted_.end(), found) == accepted_.end()) return SQLITE_SCHEMA;
  // Compiled with the older interface, which answers a change of the schema rather than compiling
  // anew. Without it, every look reads the schema.
  sqlite3_prepare(connection_, "SELECT 1 FROM sqlite_schema WHERE 0", -1, &kept_, nullptr);
  return SQLITE_OK;
}

}  // namespace talvo::os
