#pragma once

#include <optional>
#include <string>

namespace talvo::os {

// The name of a SQLite VFS that is the default one, except that it refuses what somebody who shares
// a database's folder can plant there: a FIFO, which would block, and a journal that names another
// file as its super-journal. It writes no super-journal, so a commit to several databases at once
// fails with SQLITE_CANTOPEN and is rolled back, and it tests for, deletes and opens by name
// nothing but the databases opened through it and their "-journal", "-wal" and "-shm". Where a user
// other than root and ours may change a database's folder, one of those three is opened only as a
// plain file with no other name, since SQLite writes it and, run as root, gives it the database's
// owner. Any thread.
// Throws only for want of memory.
const char* guardedVfs();

// A name for the file `name` in the folder that `folder` holds open, through which the VFS above
// reaches the file, and its journal, in that folder for as long as the descriptor is open: a folder
// that is moved, or swapped for a link, since changes nothing. Empty without /proc.
std::optional<std::string> nameThrough(int folder, const std::string& name);

}  // namespace talvo::os
