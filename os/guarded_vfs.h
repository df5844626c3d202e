#pragma once

namespace talvo::os {

// The name of a SQLite VFS that is the default one, except that it refuses what somebody who shares
// a database's folder can plant there: a FIFO, which would block, and a journal that asks for the
// deletion of another file. Any thread. Throws only for want of memory.
const char* guardedVfs();

}  // namespace talvo::os
