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
#include "os/sqlite_journal.h"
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

// The folder that the next database opened on this thread takes over, and its budget.
constinit thread_local int folderToAdopt = -1;
constinit thread_local std::optional<DatabaseBudget> budgetToAdopt;

constexpr std::int64_t kUnbounded = -1;

// What SQLite holds for a file of ours; the default VFS's own record follows it.
struct GuardedFile {
  sqlite3_file file;  // With our methods, which pass on to the record that follows.
  int heldFolder;     // Closed with the file; -1 for none.
  bool isDatabase;
  std::int64_t largestFile;  // kUnbounded for a file without a budget.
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

// SQLite asks for the size before it trusts the page count of the file's header, in every
// transaction that finds the file changed, and again before it cuts a rolled-back file to size.
int fileSizeGuarded(sqlite3_file* file, sqlite3_int64* size) {
  const int answer = forward<&sqlite3_io_methods::xFileSize>(file, size);
  const std::int64_t largest = guardedOf(file).largestFile;
  return answer == SQLITE_OK && largest != kUnbounded && *size > largest ? SQLITE_TOOBIG : answer;
}

// SQLite writes the pages of a transaction at its commit, and treats a full disk there as such:
// the transaction is rolled back from its journal, and the file stays as it was.
int writeGuarded(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  const std::int64_t largest = guardedOf(file).largestFile;
  if (largest != kUnbounded && offset + amount > largest) return SQLITE_FULL;
  return forward<&sqlite3_io_methods::xWrite>(file, buffer, amount, offset);
}

// Version 2: without the mapping of a file into memory, whose reads would pass by the budget.
constexpr sqlite3_io_methods kMethods = {
    .iVersion = 2,
    .xClose = closeGuarded,
    .xRead = readGuarded,
    .xWrite = writeGuarded,
    .xTruncate = forward<&sqlite3_io_methods::xTruncate>,
    .xSync = forward<&sqlite3_io_methods::xSync>,
    .xFileSize = fileSizeGuarded,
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

int openDatabase(sqlite3_vfs* base, const char* path, sqlite3_file* file, int flags,
                 int* outFlags) {
  // Looking at what the name holds opens nothing, so a FIFO does not block.
  struct stat found {};
  if (::lstat(path, &found) == 0) {
    if (!S_ISREG(found.st_mode)) return SQLITE_CANTOPEN;
    // A file that only another user may write, and that has another name too, may be one that
    // they named here for us to write into, while its other name lies where it is theirs alone.
    // Reading it is harmless, and a file that others may write is everybody's anyway: refusing
    // that would let anybody who links a shared store shut every host out of it.
    if (found.st_nlink > 1 && !isOurs(found.st_uid) && (flags & SQLITE_OPEN_READONLY) == 0 &&
        !othersMayWriteAt(path, Links::noFollow)) {
      return SQLITE_CANTOPEN;
    }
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
  try {
    if (path != nullptr && (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0) {
      return openJournal(path, file, flags, outFlags);
    }
    GuardedFile& guarded = guardedOf(file);
    guarded.heldFolder = -1;
    guarded.isDatabase = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    guarded.largestFile = kUnbounded;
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
  GuardedFile& guarded = guardedOf(file);
  if (guarded.isDatabase) {
    guarded.heldFolder = std::exchange(folderToAdopt, -1);
    if (const auto budget = std::exchange(budgetToAdopt, std::nullopt)) {
      guarded.largestFile = budget->largestFile;
    }
  }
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
  const int answer = baseOf(vfs)->xDelete(baseOf(vfs), path, syncFolder);
  // Another user's journal beside a database that we may write cannot be removed where the folder
  // is sticky. Left as it is, it would fail every commit of ours, and one that we rolled back would
  // stay hot, until they or root came.
  if (answer == SQLITE_OK || answer == SQLITE_IOERR_DELETE_NOENT ||
      !std::string_view(path).ends_with(kJournalEnding)) {
    return answer;
  }
  return emptyJournal(path) == SQLITE_OK ? SQLITE_OK : answer;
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
  vfs.szOsFile = std::max(static_cast<int>(sizeof(GuardedFile)) + base->szOsFile, kJournalFileSize);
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
                int heldFolder, std::optional<DatabaseBudget> budget) {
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
  budgetToAdopt = budget;
  const int answer = sqlite3_open_v2(path.c_str(), connection, flags, vfs);
  if (const int left = std::exchange(folderToAdopt, -1); left != -1) ::close(left);
  budgetToAdopt.reset();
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
