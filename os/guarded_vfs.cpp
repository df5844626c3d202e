#include "os/guarded_vfs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string_view>
#include <utility>

#include "os/file_system.h"
#include "os/fork_safe_mutex.h"
#include "os/path.h"
#include "os/posix.h"
#include "os/write_access.h"

namespace talvo::os {
namespace {

sqlite3_vfs* baseOf(sqlite3_vfs* vfs) {
  return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

template <auto operation, typename Answer, typename... Arguments>
Answer callBase(sqlite3_vfs* vfs, Arguments... arguments) {
  return (baseOf(vfs)->*operation)(baseOf(vfs), arguments...);
}

template <auto... operations>
void passOn(sqlite3_vfs& vfs) {
  ((vfs.*operations = callBase<operations>), ...);
}

// The files that SQLite keeps beside a database, under the database's name and these endings.
constexpr std::string_view kJournalEnding = "-journal";
constexpr std::string_view kCompanionEndings[] = {kJournalEnding, "-wal", "-shm"};

// Every database opened through here. A journal may name any path as its super-journal, for SQLite
// to read and then delete, so only these and their companions are tested for or deleted by name.
// A process opens a few databases, so the set stays small; it is never emptied, as a database's
// name stays its own after the close.
class OwnDatabases {
 public:
  void add(const char* path) {
    const std::lock_guard lock(mutex_);
    paths_.emplace(path);
  }

  bool owns(std::string_view path) const {
    const std::lock_guard lock(mutex_);
    if (paths_.contains(path)) return true;
    for (const std::string_view ending : kCompanionEndings) {
      if (path.ends_with(ending) && paths_.contains(path.substr(0, path.size() - ending.size()))) {
        return true;
      }
    }
    return false;
  }

 private:
  mutable ForkSafeMutex mutex_;
  std::set<std::string, std::less<>> paths_;
};

// Without a destructor, so that a database can still be opened while the host exits.
OwnDatabases& ownDatabases() {
  static auto& databases = *new OwnDatabases();
  return databases;
}

// What the calling thread may still read from database files; none outside of a ReadBudget.
constinit thread_local std::optional<std::int64_t> readBudget;
constinit thread_local bool isBudgetSpent = false;

// The folder that the next database opened on this thread takes over.
constinit thread_local int folderToAdopt = -1;

// What SQLite holds for a file of ours; the default VFS's own record follows it.
struct GuardedFile {
  sqlite3_file file;  // With our methods, which pass on to the record that follows, if any.
  int heldFolder;     // Closed with the file; -1 for none.
  int journal;        // The journal's own descriptor, for a journal; else -1.
  int folderToSync;   // Of a journal just made, until its first sync makes its name durable.
  bool isDatabase;
};

// The default VFS's record follows ours, and must be aligned as SQLite aligns ours.
static_assert(sizeof(GuardedFile) % alignof(sqlite3_int64) == 0 &&
              sizeof(GuardedFile) % alignof(void*) == 0);

GuardedFile& guardedOf(sqlite3_file* file) {
  return *reinterpret_cast<GuardedFile*>(file);
}

sqlite3_file* innerOf(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(GuardedFile));
}

template <typename Member>
struct Forwarder;

template <typename Answer, typename... Arguments>
struct Forwarder<Answer (*)(sqlite3_file*, Arguments...)> {
  template <Answer (*sqlite3_io_methods::*method)(sqlite3_file*, Arguments...)>
  static Answer call(sqlite3_file* file, Arguments... arguments) {
    sqlite3_file* inner = innerOf(file);
    return (inner->pMethods->*method)(inner, arguments...);
  }
};

template <typename Member>
struct MemberType;

template <typename Type>
struct MemberType<Type sqlite3_io_methods::*> {
  using type = Type;
};

template <auto method>
constexpr auto forward =
    Forwarder<typename MemberType<decltype(method)>::type>::template call<method>;

int closeGuarded(sqlite3_file* file) {
  sqlite3_file* inner = innerOf(file);
  const int answer = inner->pMethods->xClose(inner);
  // The journal's name leads through this folder, and SQLite closes the journal first.
  if (const int folder = std::exchange(guardedOf(file).heldFolder, -1); folder != -1) {
    ::close(folder);
  }
  return answer;
}

int readGuarded(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  if (guardedOf(file).isDatabase && readBudget) {
    if (*readBudget < amount) {
      isBudgetSpent = true;
      return SQLITE_IOERR_READ;
    }
    *readBudget -= amount;
  }
  return forward<&sqlite3_io_methods::xRead>(file, buffer, amount, offset);
}

// Version 2: without the mapping of a file into memory, whose reads would pass by the budget.
constexpr sqlite3_io_methods kMethods = {
    .iVersion = 2,
    .xClose = closeGuarded,
    .xRead = readGuarded,
    .xWrite = forward<&sqlite3_io_methods::xWrite>,
    .xTruncate = forward<&sqlite3_io_methods::xTruncate>,
    .xSync = forward<&sqlite3_io_methods::xSync>,
    .xFileSize = forward<&sqlite3_io_methods::xFileSize>,
    .xLock = forward<&sqlite3_io_methods::xLock>,
    .xUnlock = forward<&sqlite3_io_methods::xUnlock>,
    .xCheckReservedLock = forward<&sqlite3_io_methods::xCheckReservedLock>,
    .xFileControl = forward<&sqlite3_io_methods::xFileControl>,
    .xSectorSize = forward<&sqlite3_io_methods::xSectorSize>,
    .xDeviceCharacteristics = forward<&sqlite3_io_methods::xDeviceCharacteristics>,
    .xShmMap = forward<&sqlite3_io_methods::xShmMap>,
    .xShmLock = forward<&sqlite3_io_methods::xShmLock>,
    .xShmBarrier = forward<&sqlite3_io_methods::xShmBarrier>,
    .xShmUnmap = forward<&sqlite3_io_methods::xShmUnmap>,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

// Held as a path only: looking at what the name holds opens nothing, so a FIFO does not block, and
// closing such a descriptor drops none of the locks that SQLite holds on the file.
class PathDescriptor {
 public:
  explicit PathDescriptor(const char* path)
      : descriptor_(uninterrupted([&] { return ::open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC); })) {}
  ~PathDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  PathDescriptor(const PathDescriptor&) = delete;
  PathDescriptor& operator=(const PathDescriptor&) = delete;

  explicit operator bool() const { return descriptor_ >= 0; }

  std::optional<struct stat> status() const {
    struct stat record {};
    if (::fstat(descriptor_, &record) != 0) return std::nullopt;
    return record;
  }

 private:
  int descriptor_;
};

int openDatabase(sqlite3_vfs* base, const char* path, sqlite3_file* file, int flags,
                 int* outFlags) {
  const PathDescriptor held(path);
  if (held) {
    const auto found = held.status();
    if (!found || !S_ISREG(found->st_mode)) return SQLITE_CANTOPEN;
  } else if (errno != ENOENT) {
    return SQLITE_CANTOPEN;
  }
  if ((flags & SQLITE_OPEN_READONLY) == 0) return base->xOpen(base, path, file, flags, outFlags);
  // SQLite opens a file by name, and a FIFO swapped in meanwhile would make an open for reading
  // wait for a writer. One for writing does not wait, and SQLite falls back to reading where it
  // may not write; the connection reads either way.
  const int writing = (flags & ~SQLITE_OPEN_READONLY) | SQLITE_OPEN_READWRITE;
  int opened = 0;
  const int answer = base->xOpen(base, path, file, writing, &opened);
  if (outFlags != nullptr) *outFlags = (opened & ~SQLITE_OPEN_READWRITE) | SQLITE_OPEN_READONLY;
  return answer;
}

int closeJournal(sqlite3_file* file) {
  GuardedFile& journal = guardedOf(file);
  for (int* descriptor : {&journal.journal, &journal.folderToSync}) {
    if (*descriptor != -1) ::close(std::exchange(*descriptor, -1));
  }
  return SQLITE_OK;
}

int readJournal(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  auto* bytes = static_cast<char*>(buffer);
  int done = 0;
  while (done < amount) {
    const ssize_t read = uninterrupted([&] {
      return ::pread(guardedOf(file).journal, bytes + done, amount - done, offset + done);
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
      return ::pwrite(guardedOf(file).journal, bytes + done, amount - done, offset + done);
    });
    if (written <= 0) return written < 0 && errno == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    done += static_cast<int>(written);
  }
  return SQLITE_OK;
}

int truncateJournal(sqlite3_file* file, sqlite3_int64 size) {
  return uninterrupted([&] { return ::ftruncate(guardedOf(file).journal, size); }) == 0
             ? SQLITE_OK
             : SQLITE_IOERR_TRUNCATE;
}

int syncJournal(sqlite3_file* file, int flags) {
  GuardedFile& journal = guardedOf(file);
  const bool dataOnly = (flags & SQLITE_SYNC_DATAONLY) != 0;
  if ((dataOnly ? ::fdatasync(journal.journal) : ::fsync(journal.journal)) != 0) {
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
  if (::fstat(guardedOf(file).journal, &record) != 0) return SQLITE_IOERR_FSTAT;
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
// owner, which is safe on a file of one link that we have just created.
int createJournal(const char* path, const struct stat& database) {
  const mode_t mode = database.st_mode & 0777;
  const int made = uninterrupted([&] {
    return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  });
  if (made < 0) return made;
  (void)::fchmod(made, mode);
  if (::geteuid() == 0) (void)::fchown(made, database.st_uid, database.st_gid);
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

// A journal is written into and removed, so it must be no file of anybody else's that has been
// linked there. Where we are root, it must not have been moved there either: it is the database
// owner's, or that of a user who may write the database anyway, whose hosts leave journals of
// their own.
bool isOwnJournal(int descriptor, const char* databasePath, const struct stat& database) {
  struct stat journal {};
  if (::fstat(descriptor, &journal) != 0 || !S_ISREG(journal.st_mode) || journal.st_nlink != 1) {
    return false;
  }
  if (::geteuid() != 0 || journal.st_uid == database.st_uid) return true;
  const int held =
      uninterrupted([&] { return ::open(databasePath, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
  if (held < 0) return false;
  const bool isEverybodys = othersMayWrite(database, held);
  ::close(held);
  return isEverybodys;
}

int openJournal(const char* path, GuardedFile& file, int flags, int* outFlags) {
  const std::string_view name(path);
  if (!name.ends_with(kJournalEnding)) return SQLITE_CANTOPEN;
  const std::string databasePath(name.substr(0, name.size() - kJournalEnding.size()));
  struct stat database {};
  if (::lstat(databasePath.c_str(), &database) != 0) return SQLITE_CANTOPEN;

  int opened = flags;
  int descriptor = openExistingJournal(path, flags, opened);
  bool isNew = false;
  if (descriptor < 0 && errno == ENOENT && (flags & SQLITE_OPEN_CREATE) != 0) {
    descriptor = createJournal(path, database);
    isNew = descriptor >= 0;
    if (descriptor < 0 && errno == EEXIST) descriptor = openExistingJournal(path, flags, opened);
  }
  if (descriptor < 0) return SQLITE_CANTOPEN;
  if (!isOwnJournal(descriptor, databasePath.c_str(), database)) {
    ::close(descriptor);
    return SQLITE_CANTOPEN;
  }
  (void)::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  file.journal = descriptor;
  if (isNew) {
    file.folderToSync = uninterrupted([&] {
      return ::open(parentPath(databasePath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
  }
  if (outFlags != nullptr) *outFlags = opened;
  file.file.pMethods = &kJournalMethods;
  return SQLITE_OK;
}

int openFile(sqlite3_vfs* base, const char* path, sqlite3_file* file, int flags, int* outFlags,
             bool refusesLogs) {
  // A temporary file has no path.
  if (path == nullptr) return base->xOpen(base, path, file, flags, outFlags);
  // No store commits to several databases at once, so none of them writes a super-journal. One
  // that a journal names was planted, and may be anybody's file.
  if ((flags & SQLITE_OPEN_SUPER_JOURNAL) != 0) return SQLITE_CANTOPEN;
  if ((flags & SQLITE_OPEN_WAL) != 0 && refusesLogs) return SQLITE_CANTOPEN;
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0) {
    // Before the open, so that nothing open needs undoing when memory runs out.
    ownDatabases().add(path);
    return openDatabase(base, path, file, flags, outFlags);
  }
  return base->xOpen(base, path, file, flags, outFlags);
}

template <bool refusesLogs>
int openGuardedFile(sqlite3_vfs* vfs, const char* path, sqlite3_file* file, int flags,
                    int* outFlags) {
  file->pMethods = nullptr;
  GuardedFile& guarded = guardedOf(file);
  guarded.heldFolder = -1;
  guarded.journal = -1;
  guarded.folderToSync = -1;
  guarded.isDatabase = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  try {
    if (path != nullptr && (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0) {
      return openJournal(path, guarded, flags, outFlags);
    }
    sqlite3_file* inner = innerOf(file);
    inner->pMethods = nullptr;
    const int answer = openFile(baseOf(vfs), path, inner, flags, outFlags, refusesLogs);
    if (answer != SQLITE_OK) {
      if (inner->pMethods != nullptr) inner->pMethods->xClose(inner);
      return answer;
    }
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  if (guarded.isDatabase) guarded.heldFolder = std::exchange(folderToAdopt, -1);
  file->pMethods = &kMethods;
  return SQLITE_OK;
}

// What is not a database's own is a super-journal, which is never there. A journal that names one
// is then not rolled back but discarded, as SQLite discards one whose commit was completed.
int deleteGuarded(sqlite3_vfs* vfs, const char* path, int syncFolder) {
  try {
    if (!ownDatabases().owns(path)) return SQLITE_IOERR_DELETE_NOENT;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  return baseOf(vfs)->xDelete(baseOf(vfs), path, syncFolder);
}

// The folder descriptor and the file's name in it, of a name that nameThrough made.
std::optional<std::pair<int, std::string>> splitThrough(std::string_view path) {
  if (!path.starts_with(kDescriptorNames)) return std::nullopt;
  path.remove_prefix(kDescriptorNames.size());
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos || path.find('/', slash + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  int folder = 0;
  const auto [end, failure] = std::from_chars(path.data(), path.data() + slash, folder);
  if (failure != std::errc() || end != path.data() + slash) return std::nullopt;
  return std::pair(folder, std::string(path.substr(slash + 1)));
}

// SQLite asks after a journal before every read. Through the folder's descriptor that costs what a
// plain name costs, where a name in /proc costs a walk through it each time.
void answerThrough(int folder, const std::string& name, int question, int* answer) {
  if (question == SQLITE_ACCESS_EXISTS) {
    struct stat found {};
    *answer = ::fstatat(folder, name.c_str(), &found, 0) == 0 &&
              (!S_ISREG(found.st_mode) || found.st_size > 0);
  } else {
    const int mode = question == SQLITE_ACCESS_READWRITE ? R_OK | W_OK : R_OK;
    *answer = ::faccessat(folder, name.c_str(), mode, 0) == 0;
  }
}

int accessGuarded(sqlite3_vfs* vfs, const char* path, int question, int* answer) {
  try {
    if (!ownDatabases().owns(path)) {
      *answer = 0;
      return SQLITE_OK;
    }
    if (const auto through = splitThrough(path)) {
      answerThrough(through->first, through->second, question, answer);
      return SQLITE_OK;
    }
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  return baseOf(vfs)->xAccess(baseOf(vfs), path, question, answer);
}

// A name that nameThrough made passes as it is: resolved, it would become the folder's name of the
// moment, which is what it is there to avoid.
int fullPathnameGuarded(sqlite3_vfs* vfs, const char* path, int size, char* out) {
  const std::string_view name(path);
  if (!name.starts_with(kDescriptorNames)) {
    return baseOf(vfs)->xFullPathname(baseOf(vfs), path, size, out);
  }
  if (name.size() >= static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
  name.copy(out, name.size());
  out[name.size()] = '\0';
  return SQLITE_OK;
}

template <bool refusesLogs>
const char* install(sqlite3_vfs& vfs, const char* name) {
  sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
  if (base == nullptr) throw std::bad_alloc();

  // Version 2 adds the finer clock, and version 3 the system calls, which are the default VFS's
  // and so every connection's of the process: we leave them alone.
  vfs.iVersion = base->iVersion >= 2 && base->xCurrentTimeInt64 != nullptr ? 2 : 1;
  vfs.szOsFile = static_cast<int>(sizeof(GuardedFile)) + base->szOsFile;
  vfs.mxPathname = base->mxPathname;
  vfs.zName = name;
  vfs.pAppData = base;
  vfs.xOpen = openGuardedFile<refusesLogs>;
  vfs.xDelete = deleteGuarded;
  vfs.xAccess = accessGuarded;
  vfs.xFullPathname = fullPathnameGuarded;
  using Vfs = sqlite3_vfs;
  passOn<&Vfs::xDlOpen, &Vfs::xDlError, &Vfs::xDlSym, &Vfs::xDlClose, &Vfs::xRandomness,
         &Vfs::xSleep, &Vfs::xCurrentTime, &Vfs::xGetLastError, &Vfs::xCurrentTimeInt64>(vfs);
  // Not as the default: the host's own connections are its own business.
  sqlite3_vfs_register(&vfs, 0);
  return vfs.zName;
}

}  // namespace

const char* guardedVfs(bool othersMayChange) {
  // None has a destructor, so a database can still be opened while the host exits. The first
  // caller installs each, and any other waits for that.
  static sqlite3_vfs vfs{};
  static sqlite3_vfs sharedVfs{};
  if (othersMayChange) {
    static const char* const name = install<true>(sharedVfs, "talvo-shared");
    return name;
  }
  static const char* const name = install<false>(vfs, "talvo");
  return name;
}

int openGuarded(const std::string& path, int flags, sqlite3** connection, bool othersMayChange,
                int heldFolder) {
  const char* vfs = nullptr;
  try {
    vfs = guardedVfs(othersMayChange);
  } catch (const std::bad_alloc&) {
    vfs = nullptr;
  }
  if (vfs == nullptr) {
    if (heldFolder != -1) ::close(heldFolder);
    *connection = nullptr;
    return SQLITE_NOMEM;
  }
  folderToAdopt = heldFolder;
  const int answer = sqlite3_open_v2(path.c_str(), connection, flags, vfs);
  if (const int left = std::exchange(folderToAdopt, -1); left != -1) ::close(left);
  return answer;
}

ReadBudget::ReadBudget(std::int64_t bytes) : enclosing_(readBudget), wasSpent_(isBudgetSpent) {
  readBudget = enclosing_ ? std::min(bytes, *enclosing_) : bytes;
  isBudgetSpent = false;
}

ReadBudget::~ReadBudget() {
  readBudget = enclosing_;
  isBudgetSpent = wasSpent_;
}

bool ReadBudget::isSpent() const {
  return isBudgetSpent;
}

std::optional<std::string> nameThrough(int folder, const std::string& name) {
  std::string through = nameOfDescriptor(folder);
  if (!hasType(through, FileType::folder, Links::follow)) return std::nullopt;
  return through + '/' + name;
}

}  // namespace talvo::os
