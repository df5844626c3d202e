// A rollback journal beside a database that other users may reach, written on its own descriptor.
#pragma once

#include <sqlite3.h>

namespace talvo::os {

// Opens the journal at `path` into `file`, a record of kJournalFileSize bytes, as SQLite's VFS
// opens a journal, with its flags and answers. The journal is refused, with SQLITE_CANTOPEN, where
// it is anything but a plain file of one link, or, where the process is root, of neither the
// database's owner nor a user who may write the database anyway: it is written into and removed,
// and SQLite would give it the database's owner. One that is made is made as SQLite makes it.
// SQLite reads and writes it through the descriptor that was looked at, never again by name. An
// empty journal of root's beside a database of another user's, as a host of root's that was killed
// while it made the journal may have left it, holds nothing to roll back: it is removed and made
// anew. A journal has its name only once it has its mode and owner, where the file system can.
int openJournal(const char* path, sqlite3_file* file, int flags, int* outFlags);

// Empties the journal at `path`, which SQLite asked to remove and the process could not, such as
// another user's in a sticky folder: an empty journal is none to SQLite, and the next writer, of
// whichever user, writes it again. Only the journal last closed on this thread is emptied, while it
// is a plain file of one link; answers SQLITE_OK or SQLITE_IOERR_DELETE.
int emptyJournal(const char* path);

extern const int kJournalFileSize;

}  // namespace talvo::os
