#include "os/sqlite_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "os/file_system.h"
#include "os/lock_bound.h"
#include "os/path.h"
#include "os/user.h"
#include "os/write_access.h"

namespace talvo::os {
namespace {

// How many steps of SQLite's machine pass between two looks at the clock: a few microseconds.
constexpr int kStepsBetweenLooks = 1000;

// When the calling thread's statements end; never outside of a StatementBound.
constinit thread_local std::optional<std::chrono::steady_clock::time_point> statementEnd;

// Any row means an expression of the schema's own; a statement that fails, such as one that meets a
// virtual table of a module that is not there, counts as one too.
constexpr const char* kExpressionsOfTheSchema =
    "SELECT 1 FROM sqlite_schema AS s WHERE "
    "(s.type = 'table' AND (s.sql LIKE 'CREATE VIRTUAL%' OR s.sql LIKE '%CHECK%' OR EXISTS ("
    "SELECT 1 FROM pragma_table_xinfo(s.name) WHERE hidden IN (2, 3) OR dflt_value LIKE '%(%'))) "
    "OR (s.type = 'index' AND (EXISTS ("
    "SELECT 1 FROM pragma_index_list(s.tbl_name) AS l WHERE l.name = s.name AND l.partial) "
    "OR EXISTS (SELECT 1 FROM pragma_index_xinfo(s.name) WHERE cid = -2))) "
    "LIMIT 1";

// A file that cannot be read now, being locked, no database, or left with a journal that this
// connection may not settle, is left to the statements that follow, which answer for it as they
// always have.
bool isUnreadable(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return true;
    default:
      return false;
  }
}

bool hasPlainSchema(sqlite3* connection) {
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(connection, kExpressionsOfTheSchema, -1, &statement, nullptr);
  if (code == SQLITE_OK) code = sqlite3_step(statement);
  sqlite3_finalize(statement);
  return code == SQLITE_DONE || isUnreadable(code);
}

int pastTheEnd(void* /*context*/) {
  return statementEnd && std::chrono::steady_clock::now() >= *statementEnd ? 1 : 0;
}

bool turn(sqlite3* connection, int option, int on) {
  int now = -1;
  return sqlite3_db_config(connection, option, on, &now) == SQLITE_OK && now == on;
}

}  // namespace

bool othersMayWriteDatabase(const std::string& path) {
  // The folder may be named through a descriptor that holds it, whose name is a link.
  return othersMayChangeAt(parentPath(path).c_str(), Links::follow) ||
         othersMayChangeAt(path.c_str(), Links::noFollow);
}

bool distrustSchema(sqlite3* connection) {
  const char* kept[] = {"json_each", nullptr};
  return turn(connection, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0) &&
         turn(connection, SQLITE_DBCONFIG_ENABLE_VIEW, 0) &&
         turn(connection, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0) &&
         turn(connection, SQLITE_DBCONFIG_DEFENSIVE, 1) &&
         sqlite3_drop_modules(connection, kept) == SQLITE_OK && hasPlainSchema(connection);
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

}  // namespace talvo::os
