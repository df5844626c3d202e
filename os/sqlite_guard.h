// What a host does on a SQLite connection so that the file's content cannot make it run code that
// somebody else wrote, or keep it in a statement without end.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <string>

namespace talvo::os {

// Whether a user other than root, or than the one whose rights the process has, may change the
// database at the path: in place, or through its folder, where a journal that they plant beside it
// is rolled into the file. Also true when either of the two cannot be looked at.
bool othersMayWriteDatabase(const std::string& path);

// For the life of the connection, its file's triggers and views do not run: a trigger is skipped,
// and a statement that names a view fails with SQLITE_ERROR. Nothing else that a schema holds runs
// a function that could have an effect outside of its statement, the file's structure cannot be
// written around SQLite's checks, and no virtual table but json_each can be used. Then the schema
// itself is checked: a table or index whose expressions would be evaluated in our statements (a
// CHECK constraint, a generated column, a default that is no literal, an index on an expression or
// with a WHERE clause) could make one step of a statement last as long as its writer likes, and
// ours have none of them. False when SQLite refuses one of the settings, or the schema has such a
// thing; the check sees the schema as it is now.
bool distrustSchema(sqlite3* connection);

// Has SQLite end, with SQLITE_INTERRUPT, every statement of the connection that runs past the end
// of the calling thread's StatementBound. SQLite then takes back what the statement wrote; a write
// that it ends in a transaction takes back the whole transaction. Cheap enough for every statement.
void boundStatements(sqlite3* connection);

// While it lives, the statements that the calling thread steps on connections given to
// boundStatements end by lockBound() from its making, or sooner where an enclosing one ends sooner.
class StatementBound {
 public:
  StatementBound();
  ~StatementBound();

  StatementBound(const StatementBound&) = delete;
  StatementBound& operator=(const StatementBound&) = delete;

 private:
  std::optional<std::chrono::steady_clock::time_point> enclosing_;
};

}  // namespace talvo::os
