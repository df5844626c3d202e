// What a host does on a SQLite connection so that the file's content cannot make it run code that
// somebody else wrote, or keep it in a statement without end.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace talvo::os {

// Whether a user other than root, or than the one whose rights the process has, may change the
// database at the path: in place, or through its folder, where a journal that they plant beside it
// is rolled into the file. Also true when either of the two cannot be looked at; a missing file
// goes by its folder.
bool othersMayWriteDatabase(const std::string& path);

// One object of a schema as SQLite keeps it. SQLite stores the text of a statement that makes one
// as it has normalised it, and none for the index that a key makes of itself.
struct SchemaObject {
  std::string type;
  std::string name;
  std::string table;
  std::optional<std::string> sql;

  friend bool operator==(const SchemaObject&, const SchemaObject&) = default;
  friend bool operator<(const SchemaObject& a, const SchemaObject& b) {
    return std::tie(a.type, a.name, a.table, a.sql) < std::tie(b.type, b.name, b.table, b.sql);
  }
};

// In the order of the fields.
using Schema = std::vector<SchemaObject>;

// What these statements, run in turn, make of an empty database. Empty where one of them fails.
// Any thread; a few hundred microseconds.
std::optional<Schema> schemaMadeBy(std::span<const char* const> statements);

// For the life of a connection to a file that another user may write: nothing that its schema holds
// runs a function that could have an effect outside of its statement, the file's structure cannot
// be written around SQLite's checks, no virtual table but json_each can be used, and no value,
// statement, pattern or expression may grow past what the library's own need, with values of
// `largestValue` bytes at most, so that no single step of a statement can be long or large. False
// when SQLite refuses one of these settings.
bool distrustFile(sqlite3* connection, int largestValue);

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

// Keeps a connection of the guarded VFS (os/guarded_vfs.h) to a file that another user may write on
// a schema that the library made: one of `accepted`, which outlive it. Every statement runs in a
// transaction in which a look found the schema so, and which has held the file's lock since; where
// its cookie has changed since the last look, the schema is read again, within bounds of time and
// of bytes read, before it is used.
// A schema that is not one of those, or that takes more than those bounds to read, answers
// SQLITE_SCHEMA. One thread at a time, as its connection; destroy it before closing that.
class SchemaWatch {
 public:
  SchemaWatch(sqlite3* connection, std::span<const Schema> accepted);
  ~SchemaWatch();

  SchemaWatch(const SchemaWatch&) = delete;
  SchemaWatch& operator=(const SchemaWatch&) = delete;

  // Before a statement: SQLITE_OK where the schema is one of ours, in a transaction that lasts at
  // least as long as the statement. That is the caller's, or one that this begins, immediate where
  // the statement `writes`; `begun` then tells, and `leave` ends it. A file that cannot be read now
  // answers as a statement would. Transaction statements need no look.
  int enter(bool writes, bool& begun);

  // Ends the transaction that enter began: commits it where `keep`, else rolls it back. Answers the
  // commit's code.
  int leave(bool keep);

 private:
  int look();
  int run(sqlite3_stmt*& statement, const char* sql);
  unsigned dataVersion() const;

  sqlite3* connection_;
  std::span<const Schema> accepted_;
  std::optional<int> cookie_;  // Of the schema that the last look found ours.
  bool hasLookedInTransaction_ = false;
  unsigned lookedAt_ = 0;  // The file's data version when the last look found the schema ours.
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* beginImmediate_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* readCookie_ = nullptr;
};

// Whether a statement's text only begins, ends or marks a transaction.
bool isTransactionStatement(std::string_view text);

// Whether it begins as a statement that writes rows.
bool isRowWrite(std::string_view text);

}  // namespace talvo::os
