#include "talvo/productdb/sessions.h"

#include <sqlite3.h>

#include <memory>

#include "os/file_system.h"
#include "productdb/api/locations.h"
#include "productdb/api/session.h"
#include "productdb/files/out_of_memory.h"

namespace talvo::productdb {
namespace {

struct Database {
  Location location;
  TarniSchemaTable schemas;
  bool sharedAccess;
  TarnSession::Kind kind;
};

constexpr Database kPcd{kPcdFile, gPcdSchemas, false, TarnSession::Kind::pcd};
constexpr Database kCache{kCacheFile, gOvSchemas, true, TarnSession::Kind::cache};
constexpr Database kTarn{kTarnFile, gTarnSchemas, false, TarnSession::Kind::tarn};

tarnResult openSession(const Database& database, TarnSession** out, bool readOnly) {
  if (out == nullptr) return tarnBadArgument;
  *out = nullptr;
  return ifOutOfMemory(tarnNoMemory, [&]() -> tarnResult {
    const auto folder = folderOf(database.location);
    if (!folder) return tarnFailed;

    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    std::unique_ptr<TarnSession> session(new TarnSession{
        TarniDataStore(*folder, database.location.fileName, database.schemas, database.sharedAccess,
                       /*skipAccessSetup=*/false, schemaTypePcd, /*manageSchema=*/true, flags),
        database.kind});
    if (session->store.status != tarnOK) return session->store.status;
    *out = session.release();
    return tarnOK;
  });
}

tarnResult openIfPresent(const Location& location, decltype(&tarnOpenSession) open,
                         TarnSession** out, bool readOnly) {
  if (out == nullptr) return tarnBadArgument;
  return ifOutOfMemory(tarnNoMemory,
                       [&] { return isPresent(location) ? open(out, readOnly) : tarnNotFound; });
}

tarnResult getLastModTime(const Location& location, std::uint32_t* out) {
  if (out == nullptr) return tarnBadArgument;
  return ifOutOfMemory(tarnNoMemory, [&] {
    const auto path = pathOf(location);
    if (!path) return tarnNotFound;
    const auto info = os::fileInfo(*path, os::Links::noFollow);
    if (!info || info->type != os::FileType::regular) return tarnNotFound;
    *out = static_cast<std::uint32_t>(info->modified);
    return tarnOK;
  });
}

}  // namespace
}  // namespace talvo::productdb

using namespace talvo::productdb;

tarnResult tarnOpenSession(TarnSession** out, bool readOnly) {
  return openSession(kTarn, out, readOnly);
}

tarnResult pcdOpenCacheSession(TarnSession** out, bool readOnly) {
  return openSession(kCache, out, readOnly);
}

tarnResult pcdOpenSession(TarnSession** out, bool readOnly) {
  if (const tarnResult opened = openSession(kPcd, out, readOnly); opened != tarnOK) return opened;
  // Only root can make the cache's folder, so it is made now for the users who come later. A cache
  // that does not open shows as the tarnBadArgument of closing no session.
  TarnSession* cache = nullptr;
  pcdOpenCacheSession(&cache, /*readOnly=*/false);
  return tarnCloseSession(cache);
}

tarnResult tarnOpenSessionNoCreate(TarnSession** out, bool readOnly) {
  return openIfPresent(kTarnFile, tarnOpenSession, out, readOnly);
}

tarnResult pcdOpenCacheSessionNoCreate(TarnSession** out, bool readOnly) {
  return openIfPresent(kCacheFile, pcdOpenCacheSession, out, readOnly);
}

tarnResult pcdOpenSessionNoCreate(TarnSession** out, bool readOnly) {
  return openIfPresent(kPcdFile, pcdOpenSession, out, readOnly);
}

tarnResult tarnSessionCommit(TarnSession* session) {
  return session != nullptr ? session->store.commit() : tarnBadArgument;
}

tarnResult tarnSessionRollback(TarnSession* session) {
  return session != nullptr ? session->store.rollback() : tarnBadArgument;
}

tarnResult tarnCloseSession(TarnSession* session) {
  if (session == nullptr) return tarnBadArgument;
  const std::unique_ptr<TarnSession> owned(session);
  const tarnResult committed = owned->store.commit();
  const tarnResult closed = owned->store.dbClose();
  return committed != tarnOK ? committed : closed;
}

tarnResult pcdSessionCommit(TarnSession* session) {
  return tarnSessionCommit(session);
}

tarnResult pcdSessionRollback(TarnSession* session) {
  return tarnSessionRollback(session);
}

tarnResult pcdCloseSession(TarnSession* session) {
  return tarnCloseSession(session);
}

tarnResult tarnGetLastModTime(uint32_t* out) {
  return getLastModTime(kTarnFile, out);
}

tarnResult pcdGetLastModTime(uint32_t* out) {
  return getLastModTime(kPcdFile, out);
}

tarnResult pcdCacheGetLastModTime(uint32_t* out) {
  return getLastModTime(kCacheFile, out);
}
