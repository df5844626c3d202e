#pragma once

namespace talvo::os {

// The name of a SQLite VFS that is the default one, except that it refuses what somebody who shares
// a database's folder can plant there: a FIFO, which would block, and a journal that names another
// file as its super-journal. It writes no super-journal, so a commit to several databases at once
// fails with SQLITE_CANTOPEN and is rolled back, and it tests for, deletes and opens by name
// nothing but the databases opened through it and their "-journal", "-wal" and "-shm". Any thread.
// Throws only for want of memory.
const char* guardedVfs();

}  // namespace talvo::os
