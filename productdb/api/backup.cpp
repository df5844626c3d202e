#include "talvo/productdb/backup.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "os/file_replacement.h"
#include "productdb/api/locations.h"
#include "productdb/files/modes.h"
#include "productdb/files/out_of_memory.h"
#include "productdb/store/sqlite_file.h"
#include "talvo/productdb/data_store.h"
#include "talvo/productdb/files.h"
#include "talvo/productdb/folders.h"
#include "talvo/productdb/schemas.h"

namespace talvo::productdb {
namespace {

constexpr std::size_t kChunkSize = 65536;

// After this, and until the store is closed, the file holds exactly the committed state: a writer
// keeps its changes in memory for as long as there is a reader, and what a killed writer left
// behind has been rolled back.
tarnResult freeze(TarniDataStore& store) {
  // We never give the file a write-ahead log, but any tool can, and commits then lie in the log.
  if (store.queryNR("PRAGMA wal_checkpoint(TRUNCATE)") == tarnBusy) return tarnBusy;

  tarnResult locked = store.queryNR("BEGIN");
  if (locked == tarnOK) locked = store.queryNR("SELECT count(*) FROM sqlite_master");
  if (locked != tarnOK) return locked == tarnBusy ? tarnBusy : tarnIOError;

  const char* logPath = sqlite3_filename_wal(sqlite3_db_filename(store.db, "main"));
  const auto log = os::fileInfo(logPath, os::Links::noFollow);
  return log && log->size > 0 ? tarnBusy : tarnOK;
}

bool replaceWithCopy(const std::string& path, const SqliteFile& source) {
  // SQLite takes an empty file for a database, but it is no reason to give up a backup.
  const std::uint64_t size = source.size().value_or(0);
  if (size == 0) return false;

  auto replacement = os::FileReplacement::begin(path, kFileMode);
  if (!replacement) return false;
  std::vector<char> chunk;
  for (std::uint64_t offset = 0; offset < size; offset += chunk.size()) {
    chunk.resize(std::min<std::uint64_t>(kChunkSize, size - offset));
    if (!source.read(offset, chunk)) return false;
    if (!replacement->file().write({chunk.data(), chunk.size()})) return false;
  }
  return static_cast<bool>(replacement->commit());
}

tarnResult backUp() {
  const auto sourceFolder = folderOf(kTarnFile);
  const auto backupFolder = folderOf(kBackupFile);
  const auto backupPath = pathOf(kBackupFile);
  if (!sourceFolder || !backupFolder || !backupPath || !isPresent(kTarnFile)) return tarnNotFound;
  if (!tarniDirectoryExists(*backupFolder)) {
    if (const tarnResult made = tarniCreateDirectory(*backupFolder); made != tarnOK) return made;
  }

  // A connection of our own sees no session's uncommitted writes. It asks to write only so that it
  // can clean up after a killed writer; without that right SQLite opens the file for reading.
  TarniDataStore source(*sourceFolder, kTarnFile.fileName, gTarnSchemas, /*sharedAccess=*/false,
                        /*skipAccessSetup=*/true, schemaTypePcd, /*manageSchema=*/false,
                        SQLITE_OPEN_READWRITE);
  if (source.status != tarnOK) return tarnIOError;
  if (const tarnResult frozen = freeze(source); frozen != tarnOK) return frozen;
  // The lock is kept past the renaming, so that a slow backup cannot replace a newer one.
  return replaceWithCopy(*backupPath, SqliteFile(source.db)) ? tarnOK : tarnIOError;
}

}  // namespace
}  // namespace talvo::productdb

using namespace talvo::productdb;

tarnResult tarnBackup() {
  return ifOutOfMemory(tarnNoMemory, backUp);
}

tarnResult tarnVerifyIntegrity() {
  return ifOutOfMemory(tarnNoMemory, [] {
    return !isPresent(kTarnFile) && isPresent(kBackupFile) ? tarnInconsistent : tarnOK;
  });
}
