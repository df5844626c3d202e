#include "os/sqlite_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "os/file_system.h"
#include "os/path.h"
#include "os/posix.h"
#include "os/write_access.h"

namespace talvo::os {
namespace {

constexpr std::string_view kJournalEnding = "-journal";

struct JournalFile {
  sqlite3_file file;  // With the methods below.
  int descriptor;
  int folderToSync;  // Of a journal just made, until its first sync makes its name durable.
  FileIdentity identity;
};

// SQLite closes a journal and then removes it by name, on the same thread.
constinit thread_local FileIdentity lastClosed;

JournalFile& journalOf(sqlite3_file* file) {
  return *reinterpret_cast<JournalFile*>(file);
}

int closeJournal(sqlite3_file* file) {
  JournalFile& journal = journalOf(file);
  lastClosed = journal.identity;
  for (int* descriptor : {&journal.descriptor, &journal.folderToSync}) {
    if (*descriptor != -1) ::close(std::exchange(*descriptor, -1));
  }
  return SQLITE_OK;
}

int readJournal(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  auto* bytes = static_cast<char*>(buffer);
  int done = 0;
  while (done < amount) {
    const ssize_t read = uninterrupted([&] {
      return ::pread(journalOf(file).descriptor, bytes + done, amount - done, offset + done);
    });
    if (read < 0) return SQLITE_IOERR_READ;
    if (read == 0) break;
    done += static_cast<int>(read);
  }
  if (done == amount) return SQLITE_OK;
  std::fill(bytes + done, bytes + amount, 0);
  return SQLITE_IOERR_SHORT_READ;
}

int writeJournal(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  const auto* bytes = static_cast<const char*>(buffer);
  for (int done = 0; done < amount;) {
    const ssize_t written = uninterrupted([&] {
      return ::pwrite(journalOf(file).descriptor, bytes + done, amount - done, offset + done);
    });
    if (written <= 0) return written < 0 && errno == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    done += static_cast<int>(written);
  }
  return SQLITE_OK;
}

int truncateJournal(sqlite3_file* file, sqlite3_int64 size) {
  return uninterrupted([&] { return ::ftruncate(journalOf(file).descriptor, size); }) == 0
             ? SQLITE_OK
             : SQLITE_IOERR_TRUNCATE;
}

int syncJournal(sqlite3_file* file, int flags) {
  JournalFile& journal = journalOf(file);
  const bool dataOnly = (flags & SQLITE_SYNC_DATAONLY) != 0;
  if ((dataOnly ? ::fdatasync(journal.descriptor) : ::fsync(journal.descriptor)) != 0) {
    return SQLITE_IOERR_FSYNC;
  }
  if (journal.folderToSync != -1) {
    // As with the default VFS, a folder that cannot be synchronised is no failure.
    (void)::fsync(journal.folderToSync);
    ::close(std::exchange(journal.folderToSync, -1));
  }
  return SQLITE_OK;
}

int journalSize(sqlite3_file* file, sqlite3_int64* size) {
  struct stat record {};
  if (::fstat(journalOf(file).descriptor, &record) != 0) return SQLITE_IOERR_FSTAT;
  *size = record.st_size;
  return SQLITE_OK;
}

// Nobody locks a journal: the database's locks cover it.
int lockNothing(sqlite3_file* /*file*/, int /*level*/) {
  return SQLITE_OK;
}

int reserveNothing(sqlite3_file* /*file*/, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}

int controlNothing(sqlite3_file* /*file*/, int /*operation*/, void* /*argument*/) {
  return SQLITE_NOTFOUND;
}

int journalSectorSize(sqlite3_file* /*file*/) {
  return 4096;
}

int journalCharacteristics(sqlite3_file* /*file*/) {
  return SQLITE_IOCAP_POWERSAFE_OVERWRITE;
}

// A journal is written and read on the descriptor that was looked at: SQLite would open it again
// by name, which another user may have given to another file meanwhile.
constexpr sqlite3_io_methods kJournalMethods = {
    .iVersion = 1,
    .xClose = closeJournal,
    .xRead = readJournal,
    .xWrite = writeJournal,
    .xTruncate = truncateJournal,
    .xSync = syncJournal,
    .xFileSize = journalSize,
    .xLock = lockNothing,
    .xUnlock = lockNothing,
    .xCheckReservedLock = reserveNothing,
    .xFileControl = controlNothing,
    .xSectorSize = journalSectorSize,
    .xDeviceCharacteristics = journalCharacteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

// Made as SQLite makes a journal: with the database's permissions, and where we are root with its
// owner, which is safe on a file of one link that we have just created. It has its name only once
// it has both: a host killed meanwhile would otherwise leave a journal that only it may write, in a
// folder where the next host may not remove it, or one of root's beside another user's database.
int createJournal(const char* path, const struct stat& database, int folder) {
  const mode_t mode = database.st_mode & 0777;
  const auto giveAway = [&](int made) {
    (void)::fchmod(made, mode);
    if (::geteuid() == 0) (void)::fchown(made, database.st_uid, database.st_gid);
  };
  const int unnamed = folder == -1 ? -1 : uninterrupted([&] {
    return ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  });
  if (unnamed >= 0) {
    giveAway(unnamed);
    const std::string name = baseName(path);
    // Root may name the file through its descriptor, where it has the capability to; anybody
    // through /proc.
    const bool isRoot = ::geteuid() == 0;
    bool isNamed = isRoot && ::linkat(unnamed, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
    if (!isNamed && (!isRoot || errno == ENOENT)) {
      const std::string through = std::string(kDescriptorNames) + std::to_string(unnamed);
      isNamed = ::linkat(AT_FDCWD, through.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    if (isNamed) return unnamed;
    const int failure = errno;
    ::close(unnamed);
    // Another host made the journal meanwhile.
    if (failure == EEXIST) {
      errno = failure;
      return -1;
    }
  }
  // Where the file system has no unnamed files, or there is no /proc.
  const int made = uninterrupted([&] {
    return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  });
  if (made >= 0) giveAway(made);
  return made;
}

// For reading where the file may not be written. A FIFO opens without waiting, to be refused.
int openExistingJournal(const char* path, int flags, int& opened) {
  const int always = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  if ((flags & SQLITE_OPEN_READWRITE) != 0) {
    const int descriptor = uninterrupted([&] { return ::open(path, O_RDWR | always); });
    if (descriptor >= 0 || (errno != EACCES && errno != EROFS && errno != EPERM)) return descriptor;
  }
  opened = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  return uninterrupted([&] { return ::open(path, O_RDONLY | always); });
}

enum class Verdict { used, refused, leftOver };

// A journal is written into and removed, so it must be no file of anybody else's that has been
// linked there. Nor may another user have put it there: rolling it back would write their pages
// into the database. It is the database owner's, or that of a user who may write the database
// anyway, whose hosts leave journals of their own; a host that is not root also takes its own and
// root's, whose hosts give theirs to the database's owner.
Verdict judgeJournal(int descriptor, const char* databasePath, const struct stat& database,
                     struct stat& journal) {
  if (::fstat(descriptor, &journal) != 0 || !S_ISREG(journal.st_mode) || journal.st_nlink != 1) {
    return Verdict::refused;
  }
  if (journal.st_uid == database.st_uid) return Verdict::used;
  const bool isRoot = ::geteuid() == 0;
  if (!isRoot && isOurs(journal.st_uid)) return Verdict::used;
  // A host of ours killed between making the journal and giving it away may have left it so, with
  // nothing in it to roll back. It is made anew rather than given away: a file of root's that
  // somebody moved there keeps its owner.
  if (isRoot && journal.st_uid == 0 && journal.st_size == 0) return Verdict::leftOver;
  const int held =
      uninterrupted([&] { return ::open(databasePath, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
  if (held < 0) return Verdict::refused;
  // Judged by what the name holds now, which is what the look at its access list asks.
  struct stat now {};
  const bool isEverybodys = ::fstat(held, &now) == 0 && now.st_dev == database.st_dev &&
                            now.st_ino == database.st_ino && othersMayWrite(now, held);
  ::close(held);
  return isEverybodys ? Verdict::used : Verdict::refused;
}

// Of a journal found at `path` rather than made here. A second name that was there at the open and
// gone by the look would pass for one link, and the journal would be written into a file that has
// its name elsewhere: the name must still be that file, and its only name.
Verdict judgeFoundJournal(int descriptor, const char* path, const char* databasePath,
                          const struct stat& database, struct stat& journal) {
  const Verdict verdict = judgeJournal(descriptor, databasePath, database, journal);
  if (verdict != Verdict::used) return verdict;
  struct stat named {};
  const bool isOnlyName = ::lstat(path, &named) == 0 && named.st_dev == journal.st_dev &&
                          named.st_ino == journal.st_ino && named.st_nlink == 1;
  return isOnlyName ? Verdict::used : Verdict::refused;
}

}  // namespace

int openJournal(const char* path, sqlite3_file* file, int flags, int* outFlags) {
  file->pMethods = nullptr;
  JournalFile& journal = journalOf(file);
  journal.descriptor = -1;
  journal.folderToSync = -1;
  const std::string_view name(path);
  if (!name.ends_with(kJournalEnding)) return SQLITE_CANTOPEN;
  const std::string databasePath(name.substr(0, name.size() - kJournalEnding.size()));
  struct stat database {};
  if (::lstat(databasePath.c_str(), &database) != 0) return SQLITE_CANTOPEN;

  int opened = flags;
  int descriptor = openExistingJournal(path, flags, opened);
  int folder = -1;  // Of a journal made here.
  const auto make = [&] {
    folder = uninterrupted([&] {
      return ::open(parentPath(databasePath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    descriptor = createJournal(path, database, folder);
    if (descriptor >= 0) return;
    const bool isTaken = errno == EEXIST;
    if (folder != -1) ::close(std::exchange(folder, -1));
    if (isTaken) descriptor = openExistingJournal(path, flags, opened);
  };
  const bool mayMake = (flags & SQLITE_OPEN_CREATE) != 0;
  if (descriptor < 0 && errno == ENOENT && mayMake) make();
  if (descriptor < 0) return SQLITE_CANTOPEN;
  struct stat found {};
  Verdict verdict = folder == -1
                        ? judgeFoundJournal(descriptor, path, databasePath.c_str(), database, found)
                        : judgeJournal(descriptor, databasePath.c_str(), database, found);
  if (verdict == Verdict::leftOver && folder == -1 && mayMake) {
    ::close(std::exchange(descriptor, -1));
    if (::unlink(path) == 0 || errno == ENOENT) make();
    if (descriptor < 0) return SQLITE_CANTOPEN;
    verdict = judgeJournal(descriptor, databasePath.c_str(), database, found);
  }
  if (verdict != Verdict::used) {
    ::close(descriptor);
    if (folder != -1) ::close(folder);
    return SQLITE_CANTOPEN;
  }
  journal.identity = {found.st_dev, found.st_ino};
  (void)::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  journal.descriptor = descriptor;
  journal.folderToSync = folder;
  if (outFlags != nullptr) *outFlags = opened;
  journal.file.pMethods = &kJournalMethods;
  return SQLITE_OK;
}

int emptyJournal(const char* path) {
  const int descriptor =
      uninterrupted([&] { return ::open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (descriptor < 0) return SQLITE_IOERR_DELETE;
  struct stat found {};
  // Anything else at the name was put there since SQLite closed the journal, by the user who may
  // remove it, and stays as they left it.
  const bool isJournal = ::fstat(descriptor, &found) == 0 && S_ISREG(found.st_mode) &&
                         found.st_nlink == 1 &&
                         FileIdentity{found.st_dev, found.st_ino} == lastClosed;
  // Its emptying is the end of the transaction, as its removal would have been, and must last.
  const bool emptied = isJournal &&
                       uninterrupted([&] { return ::ftruncate(descriptor, 0); }) == 0 &&
                       ::fsync(descriptor) == 0;
  ::close(descriptor);
  return emptied ? SQLITE_OK : SQLITE_IOERR_DELETE;
}

const int kJournalFileSize = static_cast<int>(sizeof(JournalFile));

}  // namespace talvo::os
