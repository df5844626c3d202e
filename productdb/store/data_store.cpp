// The life of a store and of its transactions. Its statements are run in queries.cpp.
#include "talvo/productdb/data_store.h"

#include <sqlite3.h>

#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "os/file_system.h"
#include "os/guarded_vfs.h"
#include "os/held_name.h"
#include "os/path.h"
#include "os/sqlite_guard.h"
#include "productdb/files/access.h"
#include "productdb/files/out_of_memory.h"
#include "productdb/files/path_limits.h"
#include "productdb/store/budgets.h"
#include "productdb/store/connection.h"
#include "productdb/store/own_schemas.h"
#include "productdb/store/state.h"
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

// The longest value that a store of a file which another user may write reads or writes: what
// they plant there costs a host that reads it no more than that.
constexpr int kLargestValue = 4 << 20;

// SQLite reaches the file, and later its journal, by name. The folder is reached through no link
// that another user could have placed, and is held open for the connection's life, so that no
// folder swapped in since can lead those names into a folder of root's. Without /proc the folder's
// name serves, where that is safe.
//
// Where `kept` is given, it receives the folder, still held, for the access setting that follows.
tarnResult connect(const std::string& path, int openFlags, bool sharedAccess, sqlite3*& connection,
                   bool& othersMayChange, std::optional<os::HeldName>* kept) {
  auto folder = os::HeldName::reach(os::parentPath(path), os::Links::follow);
  const auto info = folder ? folder->info() : os::Result<os::FileInfo>(folder.status());
  if (!info || info->type != os::FileType::folder) return tarniSQLiteErrorMap(SQLITE_CANTOPEN);
  // Somebody else could move a folder on the way, or swap it.
  const bool placeIsOthers = !folder->isTrusted();
  const int heldFolder = kept != nullptr ? folder->duplicateEntry() : folder->releaseEntry();
  auto direct = os::nameThrough(heldFolder, os::baseName(path));
  if (!direct) {
    os::closeEntry(heldFolder);
    // By name only where nobody else could swap the folder meanwhile.
    if (placeIsOthers) return tarniSQLiteErrorMap(SQLITE_CANTOPEN);
    const auto resolved = os::resolvePath(os::parentPath(path));
    if (!resolved) return tarniSQLiteErrorMap(SQLITE_CANTOPEN);
    direct = *resolved + '/' + os::baseName(path);
  }

  // A shared store is opened to all by its construction, if it was not before. A file that is
  // missing now can only be made by others where they may change the folder.
  othersMayChange = sharedAccess || placeIsOthers || os::othersMayWriteDatabase(*direct);
  // The connection takes the folder over, for as long as SQLite keeps the file open.
  std::optional<os::DatabaseBudget> budget;
  if (othersMayChange) {
    const SharedFileBudgets budgets = sharedFileBudgets();
    budget = os::DatabaseBudget{budgets.largestFile};
  }
  const int code =
      os::openGuarded(*direct, openFlags | SQLITE_OPEN_NOFOLLOW, &connection, othersMayChange,
                      direct->starts_with(os::kDescriptorNames) ? heldFolder : -1, budget);
  // Where fs.protected_regular is set, as Debian sets it, nobody may ask to create another user's
  // file in a sticky folder, whatever its mode. SQLite then settles for reading.
  if (code == SQLITE_OK && (openFlags & SQLITE_OPEN_CREATE) != 0 &&
      sqlite3_db_readonly(connection, "main") == 1) {
    sqlite3_close(std::exchange(connection, nullptr));
    return connect(path, openFlags & ~SQLITE_OPEN_CREATE, sharedAccess, connection, othersMayChange,
                   kept);
  }
  if (code != SQLITE_OK) {
    sqlite3_close(std::exchange(connection, nullptr));
    return tarniSQLiteErrorMap(code);
  }
  sqlite3_busy_timeout(connection, kBusyTimeout.count());
  os::boundStatements(connection);
  if (othersMayChange && !os::distrustFile(connection, kLargestValue)) {
    sqlite3_close(std::exchange(connection, nullptr));
    return tarnDatabaseError;
  }
  if (kept != nullptr) kept->emplace(std::move(*folder));
  return tarnOK;
}

}  // namespace
}  // namespace talvo::productdb

using namespace talvo::productdb;

TarniDataStore::TarniDataStore(const std::string& folder, const std::string& fileName,
                               TarniSchemaTable schemas, bool sharedAccess, bool skipAccessSetup,
                               schemaType type, bool manageSchema, int openFlags)
    : state_(new (std::nothrow) State{schemas, sharedAccess, nullptr, std::nullopt}),
      manageSchema_(manageSchema),
      type_(type) {
  status = ifOutOfMemory(tarnNoMemory, [&]() -> tarnResult {
    if (state_ == nullptr) return tarnNoMemory;
    folder_ = folder;
    fileName_ = fileName;
    return open(openFlags, !skipAccessSetup);
  });
}

TarniDataStore::~TarniDataStore() {
  dbClose();
  delete state_;
}

talvo::os::SchemaWatch* TarniDataStore::watch() const {
  return state_ != nullptr ? state_->watch.get() : nullptr;
}

tarnResult TarniDataStore::dbOpen(int openFlags) {
  return open(openFlags, /*setUpAccess=*/false);
}

tarnResult TarniDataStore::open(int openFlags, bool setUpAccess) {
  if (db != nullptr) return tarnFailed;
  // A store that the default constructor made has no state yet.
  if (state_ == nullptr) state_ = new (std::nothrow) State;
  if (state_ == nullptr) return tarnNoMemory;
  if (folder_.size() + fileName_.size() > kMostJoinedBytes) return tarnBadArgument;
  // The join can then fail only for want of memory.
  std::string path;
  if (!tarniPathAppend(folder_, fileName_, path)) return tarnNoMemory;
  std::optional<talvo::os::HeldName> folder;
  const tarnResult connected = ifOutOfMemory(tarnNoMemory, [&]() -> tarnResult {
    const tarnResult place = makePlaceFor(path, folder_);
    if (place != tarnOK) return place;
    bool othersMayChange = false;
    // The access is set through the folder that the store opened, which is the one that the
    // folder names only where both names are given and the file's has one component.
    const bool throughHeld = setUpAccess && !folder_.empty() && !fileName_.empty() &&
                             fileName_.find('/') == std::string::npos;
    const tarnResult opened = connect(path, openFlags, state_->sharedAccess, db, othersMayChange,
                                      throughHeld ? &folder : nullptr);
    if (opened != tarnOK || !othersMayChange) return opened;
    auto& watch = state_->watch;
    watch = std::make_unique<talvo::os::SchemaWatch>(db, schemasMadeBy(state_->schemas));
    state_->keptLeft = sharedFileBudgets().kept;
    // The first look loads the schema, within its bounds. A file that cannot be read now is left
    // to the statements that follow, which look again.
    return watch->lookNow() == SQLITE_SCHEMA ? tarnDatabaseError : tarnOK;
  });
  if (connected != tarnOK) {
    dbClose();
    return connected;
  }
  status = tarnOK;
  const tarnResult upgraded = manageSchema_ ? upgradeSchema(*this, state_->schemas, type_) : tarnOK;
  if (upgraded != tarnOK) {
    dbClose();
    return upgraded;
  }
  // A store whose file was left without its access (a shared one closed to others, say) is no
  // store that was asked for.
  tarnResult access = tarnOK;
  if (folder) {
    access = setDbAccessIn(std::move(*folder), folder_, fileName_, state_->sharedAccess);
  } else if (setUpAccess) {
    access = tarniSetDbAccess(folder_, fileName_, state_->sharedAccess);
  }
  if (access != tarnOK) dbClose();
  return access;
}

tarnResult TarniDataStore::dbClose() {
  // Its statements go first, or SQLite would keep the connection for them.
  if (state_ != nullptr) {
    state_->watch.reset();
    state_->keptLeft.reset();
  }
  if (db == nullptr) return tarnOK;
  const int code = sqlite3_close(db);
  // The host still holds a prepared statement. The connection then goes with that statement, and
  // the folder, which the connection holds, with it.
  if (code != SQLITE_OK) sqlite3_close_v2(db);
  db = nullptr;
  status = tarnFailed;
  undoneBy_ = tarnOK;
  return tarniSQLiteErrorMap(code);
}

tarnResult TarniDataStore::loadSchema(int version) {
  return db != nullptr ? runSchemaStep(*this, state_->schemas, version) : tarnFailed;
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
