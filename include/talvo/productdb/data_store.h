#pragma once

#include <cstdarg>
#include <string>

#include "talvo/export.h"
#include "talvo/productdb/pool.h"
#include "talvo/productdb/result.h"
#include "talvo/productdb/schemas.h"

struct sqlite3;
struct sqlite3_stmt;

namespace talvo::os {
class SchemaWatch;
class WatchEntry;
}  // namespace talvo::os

// The kind of a database, which says what version a store aims at.
enum schemaType : int {
  schemaTypePcd = 0,  // pcd.db, cache.db and tarn.db: version 2. Any other number counts as this.
  schemaTypePdb = 1,  // A payload database: version 1.
  schemaTypeMdb = 2,  // A media database: version 3.
};

// One SQLite database file, open or closed. One thread at a time; any number of stores, in any
// processes, may have the same file open, and each waits two seconds for a lock.
//
// Formats are those of sqlite3_mprintf: put every text in as '%q'. Only the first statement of a
// text is run. One that begins with "INSERT ", "UPDATE " or "DELETE ", spelled just so, starts a
// transaction when none is open. A closed store answers tarnNotFound to a text that begins with
// "SELECT", and its status to any other.
//
// A store that is shared, or whose file or folder a user other than root and the process itself may
// change, or any folder on the way to it, uses the file only with a schema that the steps of its
// schema table make, as they made it, and so runs only the triggers of those steps. A file with any
// other table, index, trigger or view, or definition of one, does not open, with tarnDatabaseError;
// nor does one whose schema is too large to read at once. When another process changes the schema
// while the store is open, the store's next statement reads it again, and answers
// tarnDatabaseError where it is no longer ours, leaving no transaction open that it began; so does
// every later statement but those that begin, end or mark a transaction, whatever the file holds
// by then, until the store is opened again. A statement that the host compiled with prepare and
// steps itself fails instead of meeting another schema. On such a store no value may be longer
// than 4 MiB, and no pattern, expression or list of terms of a statement can grow past what ours
// need. The file may hold 64 MiB at most, which bounds what SQLite allocates for one record of it:
// a larger one answers tarnDatabaseError, and a write that would make it larger tarnIOError, at the
// latest at its commit, which is then taken back. One call gathers 16 MiB at most, counting what
// each entry costs besides its bytes, or answers tarnDatabaseError and hands out nothing; and the
// store keeps 64 MiB at most of what its calls gathered: a call that would take it past that
// answers tarnNoMemory and hands out nothing. So what another user plants there costs a host tens
// of MB at most. Every statement that the store runs ends within 30 seconds, or answers
// tarnDatabaseError and takes back what it wrote, and in a transaction the whole transaction.
//
// The texts, lists and buffers that a store hands out are its own and live as long as it does.
class TALVO_API TarniDataStore {
 public:
  // Opens the file with dbOpen and leaves the outcome in `status`. After a success it calls
  // tarniSetDbAccess, unless that is to be skipped; where that runs out of memory, the store is
  // closed again with tarnNoMemory. The schema table must outlive the store.
  TarniDataStore(const std::string& folder, const std::string& fileName, TarniSchemaTable schemas,
                 bool sharedAccess, bool skipAccessSetup, schemaType type, bool manageSchema,
                 int openFlags);
  // A closed store.
  TarniDataStore() = default;
  // Closes without a commit.
  ~TarniDataStore();

  TarniDataStore(const TarniDataStore&) = delete;
  TarniDataStore& operator=(const TarniDataStore&) = delete;

  // Opens a closed store with the flags of sqlite3_open_v2, after creating the folders of a missing
  // file. A link in the file's place is refused, and so is a FIFO in the place of its journal, a
  // journal that is no plain file of one link (of the database's owner, where the process is root),
  // and a write-ahead log. A file that only another user may write and that has other names too
  // opens for reading only, and an open for writing answers tarnPermission. A journal that others
  // have planted cannot make the store delete a file elsewhere. The folders are reached as
  // tarniSetDBMod reaches a file (talvo/productdb/files.h): a link that another user could have
  // placed on the way fails the open with tarnPermission (tarnIOError where the file is missing and
  // its folders would be made), and the file and its journal stay in the folder that was opened,
  // however that folder is moved or swapped meanwhile.
  //
  // A store that manages its schema then upgrades the file, taking turns with others that do the
  // same. When the first step that it runs fails for another reason than a lock, it stays open on
  // the file as it is. That is how an old file is read without the right to write it; it also means
  // that a file which is no database fails only at the first query.
  tarnResult dbOpen(int openFlags);

  // Discards an open transaction. The store is closed whatever the answer.
  tarnResult dbClose();

  // Compiles a statement, which the caller finalizes before the store is closed.
  tarnResult prepare(sqlite3_stmt** statement, const char* format, std::va_list arguments);

  // Runs a statement and ignores its rows.
  tarnResult queryNR(const char* format, ...);

  // The first column of the first row, null for SQL NULL. tarnNotFound and null without a row; an
  // empty text when the statement cannot be compiled.
  tarnResult querySingle(const char** out, const char* format, ...);

  // Every column of every row, row by row, and then a null; SQL NULL is a null too, and so seems to
  // end the list. tarnNotFound and an empty list without a row.
  tarnResult queryList(const char* const** out, const char* format, ...);

  // Runs the statement list of one version, whatever the file states, and commits all of it or
  // nothing. tarnFailed when a statement fails.
  tarnResult loadSchema(int version);

  // Both succeed when there is nothing to do. After tarnBusy the transaction is still open. When a
  // failure such as a full disk has undone the transaction, `commit` discards what was written
  // since and answers that failure.
  tarnResult commit();
  tarnResult rollback();

  // Null for want of memory.
  void* allocBuffer(unsigned long size);

  // tarnOK while open, the reason after a failed construction, else tarnFailed. Only read it.
  tarnResult status = tarnFailed;
  // The store's connection, null while closed. Only read it.
  sqlite3* db = nullptr;
  // While true, no statement starts a transaction by itself.
  bool suppressImplicitBegin = false;

 private:
  struct State;

  // dbOpen, and then, where asked, what tarniSetDbAccess does, through the folder that was opened.
  __attribute__((visibility("hidden"))) tarnResult open(int openFlags, bool setUpAccess);
  // prepare, with the watch's entry for the statement in `entry`, which holds a transaction that
  // was begun for the statement alone. A statement that is stepped `atOnce`, in the transaction
  // that its compiling looked in, may be compiled anew by SQLite; one that the host steps later may
  // not, since the schema may be another by then.
  __attribute__((visibility("hidden"))) tarnResult compile(sqlite3_stmt** statement,
                                                           const char* format,
                                                           std::va_list arguments, bool atOnce,
                                                           talvo::os::WatchEntry& entry);
  // Keeps a file that another user may write on a schema of ours; null for other files and while
  // the store is closed.
  __attribute__((visibility("hidden"))) talvo::os::SchemaWatch* watch() const;
  // Instantiated inside the library; the one instance that hosts linked against earlier builds
  // find exported stays so.
  template <typename ReadRows>
  __attribute__((visibility("hidden"))) tarnResult run(const char* format, std::va_list arguments,
                                                       ReadRows readRows);

  // The members keep the size and places that hosts were built with, and what the default
  // constructor writes in their memory means a closed store. What a store keeps beyond them is
  // behind `state_`.
  TarniPool pool_;
  std::string folder_;
  std::string fileName_;
  // What the store was made with and keeps while open. Null in a store that the default
  // constructor made, until it is opened. Owned.
  State* state_ = nullptr;
  bool manageSchema_ = false;
  schemaType type_ = schemaTypePcd;
  // The failure at which SQLite undid the transaction by itself, until a commit or a rollback.
  tarnResult undoneBy_ = tarnOK;
};
