#include "os/guarded_vfs.h"

#include <sqlite3.h>

#include <new>
#include <string>
#include <string_view>

#include "os/file_system.h"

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

// SQLite names the journal of a commit to several databases "<database>-mj<hexadecimal number>".
bool isSuperJournalName(std::string_view path) {
  return path.substr(0, path.find_last_not_of("0123456789ABCDEF") + 1).ends_with("-mj");
}

bool mayBlock(const std::string& path) {
  return hasType(path, FileType::other, Links::noFollow);
}

bool isRefused(const std::string& path, int flags) {
  // A journal may name any path as its super-journal. Whoever recovers from the journal reads that
  // file and then deletes it, unless it cannot be opened.
  if ((flags & SQLITE_OPEN_SUPER_JOURNAL) != 0 && !isSuperJournalName(path)) return true;
  // The index of a write-ahead log is opened next, and not through here.
  if ((flags & SQLITE_OPEN_WAL) != 0 && mayBlock(path.substr(0, path.rfind('-')) + "-shm")) {
    return true;
  }
  return mayBlock(path);
}

int openGuarded(sqlite3_vfs* vfs, const char* path, sqlite3_file* file, int flags, int* outFlags) {
  file->pMethods = nullptr;
  try {
    // A temporary file has no path.
    if (path != nullptr && isRefused(path, flags)) return SQLITE_CANTOPEN;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  return baseOf(vfs)->xOpen(baseOf(vfs), path, file, flags, outFlags);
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
  using Vfs = sqlite3_vfs;
  passOn<&Vfs::xDelete, &Vfs::xAccess, &Vfs::xFullPathname, &Vfs::xDlOpen, &Vfs::xDlError,
         &Vfs::xDlSym, &Vfs::xDlClose, &Vfs::xRandomness, &Vfs::xSleep, &Vfs::xCurrentTime,
         &Vfs::xGetLastError, &Vfs::xCurrentTimeInt64>(vfs);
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

}  // namespace talvo::os
