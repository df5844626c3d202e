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
// be written around SQLite's checks, no view nor virtual table but json_each can be used, and no
// value, statement, pattern or expression may grow past what the library's own need, with values of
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

class SchemaWatch;

// One statement's way through a SchemaWatch, from before it is compiled to its end. Holds the
// transaction that was begun for the statement alone, and rolls it back where it is not ended.
class WatchEntry {
 public:
  // Of a connection that no watch keeps: every statement may run.
  WatchEntry() = default;
  WatchEntry(WatchEntry&& other) noexcept;
  // Ends this one's transaction first, as its end does without `keep`.
  WatchEntry& operator=(WatchEntry&& other) noexcept;
  ~WatchEntry();

  // SQLITE_OK where the statement may be compiled and stepped; else what it answers instead.
  int code() const { return code_; }

  // Ends the transaction that was begun for the statement alone: commits it where `keep`, else
  // rolls it back. Answers the commit's code, SQLITE_OK where there is none to end.
  int end(bool keep);

 private:
  friend class SchemaWatch;

  SchemaWatch* holder_ = nullptr;  // While it holds a transaction of the statement's own.
  int code_ = SQLITE_OK;
};

// Keeps a connection of the guarded VFS (os/guarded_vfs.h) to a file that another user may write on
// a schema that the library made: one of `accepted`, which outlive it. Every statement runs in a
// transaction in which a look found the schema so, and which has held the file's lock since; where
// its cookie has changed since the last look, or the connection no longer keeps the schema that
// SQLite read for that look (a statement that the host steps itself lets go of it where it meets
// another cookie), the schema is read again, within bounds of time and of bytes read, before it is
// used.
// A schema that is not one of those, or that takes more than those bounds to read, answers
// SQLITE_SCHEMA, and so does every later statement of the connection, whatever the file then
// holds: SQLite keeps the schema that it read in the connection, and the cookie that would tell it
// to read another is for the file's writer to set. One thread at a time, as its connection; destroy
// it before closing that.
class SchemaWatch {
 public:
  SchemaWatch(sqlite3* connection, std::span<const Schema> accepted);
  ~SchemaWatch();

  SchemaWatch(const SchemaWatch&) = delete;
  SchemaWatch& operator=(const SchemaWatch&) = delete;

  // Before the statement `text`, which it may then compile and step while the entry lives: the
  // statement has a transaction in which the schema was found ours, and which lasts at least as
  // long as the statement. That is the caller's, or one that this begins, immediate where the
  // statement writes rows or where it `opensTransaction`, which then stays open for the caller
  // after the statement. Otherwise it is the statement's own, and the entry ends it. Where the
  // schema is not ours, a transaction that this began is rolled back. A file that cannot be read
  // now answers as a statement would. A statement that only begins, ends or marks a transaction
  // needs no look.
  WatchEntry enter(std::string_view text, bool opensTransaction = false);

  // The look of an open, which loads the schema, in a transaction of its own.
  int lookNow();

 private:
  friend class WatchEntry;

  int look();
  int leave(bool keep);
  int run(sqlite3_stmt*& statement, const char* sql);
  unsigned dataVersion() const;

  sqlite3* connection_;
  std::span<const Schema> accepted_;
  bool hasRefused_ = false;
  bool hasLookedInTransaction_ = false;
  unsigned lookedAt_ = 0;  // The file's data version when the last look found the schema ours.
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* beginImmediate_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
  sqlite3_stmt* takeLock_ = nullptr;
  // Runs while the connection keeps the schema that the last look found ours.
  sqlite3_stmt* kept_ = nullptr;
};

}  // namespace talvo::os
