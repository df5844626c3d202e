#include "os/guarded_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "os/file_system.h"
#include "os/path.h"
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
constexpr std::string_view kCompanionEndings[] = {"-journal", "-wal", "-shm"};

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

  // The database of which `path` names a companion, if it is one of ours.
  std::optional<std::string> databaseOf(std::string_view path) const {
    const std::lock_guard lock(mutex_);
    for (const std::string_view ending : kCompanionEndings) {
      if (!path.ends_with(ending)) continue;
      const auto found = paths_.find(path.substr(0, path.size() - ending.size()));
      if (found != paths_.end()) return *found;
    }
    return std::nullopt;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> paths_;
};

// Without a destructor, so that a database can still be opened while the host exits.
OwnDatabases& ownDatabases() {
  static auto& databases = *new OwnDatabases();
  return databases;
}

bool mayBlock(const std::string& path) {
  return hasType(path, FileType::other, Links::noFollow);
}

bool isRefused(const std::string& path, int flags) {
  // No store commits to several databases at once, so none of them writes a super-journal. One
  // that a journal names was planted, and may be anybody's file.
  if ((flags & SQLITE_OPEN_SUPER_JOURNAL) != 0) return true;
  // The index of a write-ahead log is opened next, and not through here.
  if ((flags & SQLITE_OPEN_WAL) != 0 && mayBlock(path.substr(0, path.rfind('-')) + "-shm")) {
    return true;
  }
  return mayBlock(path);
}

// SQLite opens a file by name after we looked at it, and whoever shares the folder may swap a FIFO
// in between, which would block a reader for ever. So while this VFS opens a file, and whenever
// SQLite opens a file of one of its databases, the open itself does not wait, and a FIFO is
// refused. Every other open of the process passes through untouched.
using OpenCall = int (*)(const char* path, int flags, int mode);
OpenCall baseOpen = nullptr;
constinit thread_local bool isOpeningGuarded = false;

bool isOwnFile(const char* path) noexcept {
  try {
    return ownDatabases().owns(path);
  } catch (...) {
    return false;
  }
}

// SQLite writes a database's journal, -wal and -shm, and as root gives them the database's owner.
// Where another user may change the folder, such a name may be a second one of somebody else's
// file, planted there to have it written or handed over, so only a plain file with no other name is
// used there. One that the other user made is theirs to lose, and refusing it would let anybody
// who shares the folder keep the database closed with a journal that never goes.
bool isForeignCompanion(const char* path, const struct stat& found) {
  std::optional<std::string> database;
  try {
    database = ownDatabases().databaseOf(path);
  } catch (...) {
    return true;
  }
  if (!database || !othersMayChangeAt(parentPath(*database).c_str(), Links::follow)) return false;
  return !S_ISREG(found.st_mode) || found.st_nlink != 1;
}

int openWithoutWaiting(const char* path, int flags, int mode) {
  // The index of a write-ahead log is opened at its first use, outside of our opens.
  if (!isOpeningGuarded && !isOwnFile(path)) return baseOpen(path, flags, mode);
  const int descriptor = baseOpen(path, flags | O_NONBLOCK, mode);
  if (descriptor < 0) return descriptor;
  struct stat found {};
  if (::fstat(descriptor, &found) != 0 || S_ISFIFO(found.st_mode)) {
    ::close(descriptor);
    errno = ENXIO;
    return -1;
  }
  if (isForeignCompanion(path, found)) {
    ::close(descriptor);
    errno = EMLINK;
    return -1;
  }
  if ((flags & O_NONBLOCK) == 0) {
    (void)::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  }
  return descriptor;
}

class OpeningGuarded {
 public:
  OpeningGuarded() { isOpeningGuarded = true; }
  ~OpeningGuarded() { isOpeningGuarded = false; }
  OpeningGuarded(const OpeningGuarded&) = delete;
  OpeningGuarded& operator=(const OpeningGuarded&) = delete;
};

int openGuarded(sqlite3_vfs* vfs, const char* path, sqlite3_file* file, int flags, int* outFlags) {
  file->pMethods = nullptr;
  try {
    // A temporary file has no path.
    if (path != nullptr && isRefused(path, flags)) return SQLITE_CANTOPEN;
    // Before the open, so that nothing open needs undoing when memory runs out.
    if (path != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0) ownDatabases().add(path);
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  const OpeningGuarded opening;
  return baseOf(vfs)->xOpen(baseOf(vfs), path, file, flags, outFlags);
}

// What is not a database's own is a super-journal, which is never there. A journal that names one
// is then not rolled back but discarded, as SQLite discards one whose commit was completed.
int deleteGuarded(sqlite3_vfs* vfs, const char* path, int syncFolder) {
  if (!ownDatabases().owns(path)) return SQLITE_IOERR_DELETE_NOENT;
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

const char* install(sqlite3_vfs& vfs) {
  sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
  if (base == nullptr) throw std::bad_alloc();

  // Version 2 adds the finer clock, and version 3 only what SQLite's own tests need.
  vfs.iVersion = base->iVersion >= 2 && base->xCurrentTimeInt64 != nullptr ? 2 : 1;
  vfs.szOsFile = base->szOsFile;
  vfs.mxPathname = base->mxPathname;
  vfs.zName = "talvo";
  vfs.pAppData = base;
  vfs.xOpen = openGuarded;
  vfs.xDelete = deleteGuarded;
  vfs.xAccess = accessGuarded;
  vfs.xFullPathname = fullPathnameGuarded;
  // The system calls are those of every VFS of the kind, the host's own too, which is why the
  // replacement changes nothing outside of our opens.
  if (base->iVersion >= 3 && base->xGetSystemCall != nullptr && base->xSetSystemCall != nullptr) {
    baseOpen = reinterpret_cast<OpenCall>(base->xGetSystemCall(base, "open"));
    if (baseOpen != nullptr) {
      (void)base->xSetSystemCall(base, "open",
                                 reinterpret_cast<sqlite3_syscall_ptr>(openWithoutWaiting));
    }
  }
  using Vfs = sqlite3_vfs;
  passOn<&Vfs::xDlOpen, &Vfs::xDlError, &Vfs::xDlSym, &Vfs::xDlClose, &Vfs::xRandomness,
         &Vfs::xSleep, &Vfs::xCurrentTime, &Vfs::xGetLastError, &Vfs::xCurrentTimeInt64>(vfs);
  // Not as the default: the host's own connections are its own business.
  sqlite3_vfs_register(&vfs, 0);
  return vfs.zName;
}

}  // namespace

const char* guardedVfs() {
  // Neither has a destructor, so a database can still be opened while the host exits.
  static sqlite3_vfs vfs{};
  static const char* const name = install(vfs);
  return name;
}

std::optional<std::string> nameThrough(int folder, const std::string& name) {
  std::string through = nameOfDescriptor(folder);
  if (!hasType(through, FileType::folder, Links::follow)) return std::nullopt;
  return through + '/' + name;
}

}  // namespace talvo::os
