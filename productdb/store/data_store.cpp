// The life of a store and of its transactions. Its statements are run in queries.cpp.
#include "talvo/productdb/data_store.h"

#include <sqlite3.h>

#include <utility>

#include "os/file_system.h"
#include "os/guarded_vfs.h"
#include "os/held_name.h"
#include "os/path.h"
#include "os/sqlite_guard.h"
#include "productdb/files/out_of_memory.h"
#include "productdb/store/connection.h"
#include "productdb/store/upgrade.h"
#include "talvo/productdb/files.h"
#include "talvo/productdb/folders.h"
#include "talvo/productdb/paths.h"

namespace talvo::productdb {
namespace {

tarnResult makePlaceFor(const std::string& path, const std::string& folder) {
  // With a FIFO in the place of one of these, the store would open and then fail every query.
  for (const char* suffix : {"-journal", "-wal"}) {
    if (os::hasType(path + suffix, os::FileType::other, os::Links::noFollow)) return tarnFailed;
  }
  // One look only: another process may create the file at any moment.
  const auto found = os::fileInfo(path, os::Links::noFollow);
  if (!found) return tarniCreatePath(folder);
  return found->type == os::FileType::regular ? tarnOK : tarnFailed;
}

// SQLite reaches the file, and later its journal, by name. The folder is reached through no link
// that another user could have placed, and is held open for the connection's life, so that no
// folder swapped in since can lead those names into a folder of root's. `heldFolder` is left to
// the caller, also after a failure. Without /proc the folder's name serves, where that is safe.
tarnResult connect(const std::string& path, int openFlags, bool sharedAccess, sqlite3*& connection,
                   int& heldFolder) {
  auto folder = os::HeldName::reach(os::parentPath(path), os::Links::follow);
  const auto info = folder ? folder->info() : os::Result<os::FileInfo>(folder.status());
  if (!info || info->type != os::FileType::folder) return tarniSQLiteErrorMap(SQLITE_CANTOPEN);
  os::closeEntry(std::exchange(heldFolder, folder->releaseEntry()));
  auto direct = os::nameThrough(heldFolder, os::baseName(path));
  if (!direct) {
    // By name only where nobody else could swap the folder meanwhile.
    if (!folder->isTrusted()) return tarniSQLiteErrorMap(SQLITE_CANTOPEN);
    const auto resolved = os::resolvePath(os::parentPath(path));
    if (!resolved) return tarniSQLiteErrorMap(SQLITE_CANTOPEN);
    direct = *resolved + '/' + os::baseName(path);
  }

  const int code = sqlite3_open_v2(direct->c_str(), &connection, openFlags | SQLITE_OPEN_NOFOLLOW,
                                   os::guardedVfs());
  // Where fs.protected_regular is set, as Debian sets it, nobody may ask to create another user's
  // file in a sticky folder, whatever its mode. SQLite then settles for reading.
  if (code == SQLITE_OK && (openFlags & SQLITE_OPEN_CREATE) != 0 &&
      sqlite3_db_readonly(connection, "main") == 1) {
    sqlite3_close(std::exchange(connection, nullptr));
    return connect(path, openFlags & ~SQLITE_OPEN_CREATE, sharedAccess, connection, heldFolder);
  }
  if (code != SQLITE_OK) {
    sqlite3_close(std::exchange(connection, nullptr));
    return tarniSQLiteErrorMap(code);
  }
  sqlite3_busy_timeout(connection, kBusyTimeout.count());
  os::boundStatements(connection);
  // Our own files that others may write, cache.db among them, have no triggers or views, while
  // theirs could hold ones that never end, or act as root. The files of root alone keep theirs. A
  // shared store is opened to all by its construction, if it was not before.
  const bool othersMayWrite = sharedAccess || os::othersMayWriteDatabase(*direct);
  if (othersMayWrite && !os::distrustSchema(connection)) {
    sqlite3_close(std::exchange(connection, nullptr));
    return tarnDatabaseError;
  }
  return tarnOK;
}

}  // namespace
}  // namespace talvo::productdb

using namespace talvo::productdb;

TarniDataStore::TarniDataStore(const std::string& folder, const std::string& fileName,
                               TarniSchemaTable schemas, bool sharedAccess, bool skipAccessSetup,
                               schemaType type, bool manageSchema, int openFlags)
    : schemas_(schemas), sharedAccess_(sharedAccess), manageSchema_(manageSchema), type_(type) {
  status = ifOutOfMemory(tarnNoMemory, [&] {
    folder_ = folder;
    fileName_ = fileName;
    return dbOpen(openFlags);
  });
  if (status == tarnOK && !skipAccessSetup) tarniSetDbAccess(folder, fileName, sharedAccess);
}

TarniDataStore::~TarniDataStore() {
  dbClose();
}

tarnResult TarniDataStore::dbOpen(int openFlags) {
  if (db != nullptr) return tarnFailed;
  std::string path;
  if (!tarniPathAppend(folder_, fileName_, path)) return tarnBadArgument;
  const tarnResult connected = ifOutOfMemory(tarnNoMemory, [&] {
    const tarnResult place = makePlaceFor(path, folder_);
    return place == tarnOK ? connect(path, openFlags, sharedAccess_, db, heldFolder_) : place;
  });
  if (connected != tarnOK) {
    talvo::os::closeEntry(std::exchange(heldFolder_, -1));
    return connected;
  }
  status = tarnOK;
  if (!manageSchema_) return tarnOK;

  const tarnResult upgraded = upgradeSchema(*this, schemas_, type_);
  if (upgraded != tarnOK) dbClose();
  return upgraded;
}

tarnResult TarniDataStore::dbClose() {
  if (db == nullptr) return tarnOK;
  const int code = sqlite3_close(db);
  // The host still holds a prepared statement. The connection then goes with that statement, and
  // the folder stays held for it: its descriptor's number names the folder for SQLite.
  if (code != SQLITE_OK) {
    sqlite3_close_v2(db);
  } else {
    talvo::os::closeEntry(heldFolder_);
  }
  heldFolder_ = -1;
  db = nullptr;
  status = tarnFailed;
  undoneBy_ = tarnOK;
  return tarniSQLiteErrorMap(code);
}

tarnResult TarniDataStore::loadSchema(int version) {
  return db != nullptr ? runSchemaStep(*this, schemas_, version) : tarnFailed;
}

tarnResult TarniDataStore::commit() {
  if (status != tarnOK) return tarnOK;
  // The earlier writes are gone, and the later ones must not be stored without them.
  if (const tarnResult failure = undoneBy_; failure != tarnOK) {
    rollback();
    return failure;
  }

  const tarnResult committed = inTransaction(db) ? queryNR("COMMIT") : tarnOK;
  // If this COMMIT undid the transaction, the caller learns it here and now.
  undoneBy_ = tarnOK;
  if (committed != tarnOK) return committed;
  if (std::string path; tarniPathAppend(folder_, fileName_, path)) tarniFlushFileBuffers(path);
  return tarnOK;
}

tarnResult TarniDataStore::rollback() {
  const tarnResult result = inTransaction(db) ? queryNR("ROLLBACK") : tarnOK;
  undoneBy_ = tarnOK;
  return result;
}

void* TarniDataStore::allocBuffer(unsigned long size) {
  return pool_.malloc(size);
}
