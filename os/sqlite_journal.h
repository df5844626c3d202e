// A rollback journal beside a database that other users may reach, written on its own descriptor.
#pragma once

#include <sqlite3.h>

namespace talvo::os {

// Opens the journal at `path` into `file`, a record of kJournalFileSize bytes, as SQLite's VFS
// opens a journal, with its flags and answers. The journal is refused, with SQLITE_CANTOPEN, where
// it is anything but a plain file of one link, or, where the process is root, of neither the
// database's owner nor a user who may write the database anyway: it is written into and removed,
// and SQLite would give it the database's owner. One that is made is made as SQLite makes it.
// SQLite reads and writes it through the descriptor that was looked at, never again by name.
int openJournal(const char* path, sqlite3_file* file, int flags, int* outFlags);

extern const int kJournalFileSize;

}  // namespace talvo::os
