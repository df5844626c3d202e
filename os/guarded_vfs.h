#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

namespace talvo::os {

// The name of a SQLite VFS of our own, registered beside the default one, which the connections of
// the library open through and nobody else's. It is the default VFS, except that it refuses what
// somebody who shares a database's folder can plant there:
// - a FIFO or anything else that is no plain file, as a database or a journal; a read-only open
//   does not reach a database by name after looking at it, so a FIFO swapped in cannot make it
//   wait;
// - a journal that is not a plain file of one link with the owner of its database, looked at on the
//   descriptor that SQLite then uses, before SQLite gives it the database's owner, as it does when
//   it runs as root; a journal that it creates is made so;
// - where others may change the database, a write-ahead log, whose index SQLite would open by name
//   and give the database's owner, and which no database of ours has;
// - a journal that names another file as its super-journal. It writes no super-journal, so a commit
//   to several databases at once fails with SQLITE_CANTOPEN and is rolled back.
// It tests for, deletes and opens by name nothing but the databases opened through it and their
// journals. Any thread. Throws only for want of memory.
const char* guardedVfs(bool othersMayChange);

// What a connection to a database that others may change may cost its host, for its whole life.
struct DatabaseBudget {
  // The most that the file may hold as SQLite sees it. SQLite believes the length that a cell of
  // the file claims for its record as long as the file has that many pages, and allocates the
  // record whole to read it, so this is also the most that one record there can cost. A larger file
  // answers SQLITE_TOOBIG wherever SQLite asks for its size, and a write that would make it larger
  // fails with SQLITE_FULL, as on a full disk.
  std::int64_t largestFile;
};

// sqlite3_open_v2 through the VFS above, for a database that `othersMayChange` or not. The
// connection takes over `heldFolder` where it is not -1, a descriptor of the folder whose name in
// /proc is on the path (nameThrough): it is closed with the database file, whenever SQLite finally
// closes that, also where sqlite3_close_v2 left the connection to a statement that the host still
// held. It is closed at once where no connection took it. Answers sqlite3_open_v2's code and leaves
// `connection` as that does.
// A `budget` holds for the database file from its open to its close.
int openGuarded(const std::string& path, int flags, sqlite3** connection, bool othersMayChange,
                int heldFolder = -1, std::optional<DatabaseBudget> budget = std::nullopt);

// While it lives, what the calling thread reads from the database files of connections of the VFS
// above, together, fails with SQLITE_IOERR_READ past `bytes`, or sooner where an enclosing budget
// ends sooner. What SQLite has in its cache costs nothing.
class ReadBudget {
 public:
  explicit ReadBudget(std::int64_t bytes);
  ~ReadBudget();

  ReadBudget(const ReadBudget&) = delete;
  ReadBudget& operator=(const ReadBudget&) = delete;

  bool isSpent() const;

 private:
  std::optional<std::int64_t> enclosing_;
  bool wasSpent_;
};

// A name for the file `name` in the folder that `folder` holds open, through which the VFS above
// reaches the file, and its journal, in that folder for as long as the descriptor is open: a folder
// that is moved, or swapped for a link, since changes nothing. Empty without /proc.
std::optional<std::string> nameThrough(int folder, const std::string& name);

}  // namespace talvo::os
