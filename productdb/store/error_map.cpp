/*
 * Turns SQLite result codes into tarnResult by searching a small table.
 */
#include <sqlite3.h>

#include "talvo/productdb/result.h"

namespace {

struct Mapping {
  int sqliteCode;
  tarnResult result;
};

constexpr Mapping kMappings[] = {
    {SQLITE_OK, tarnOK},
    {SQLITE_ROW, tarnOK},
    {SQLITE_DONE, tarnOK},
    {SQLITE_PERM, tarnPermission},
    {SQLITE_READONLY, tarnPermission},
    {SQLITE_CANTOPEN, tarnPermission},
    {SQLITE_AUTH, tarnPermission},
    {SQLITE_BUSY, tarnBusy},
    {SQLITE_NOMEM, tarnNoMemory},
    {SQLITE_IOERR, tarnIOError},
    {SQLITE_CORRUPT, tarnIOError},
    {SQLITE_FULL, tarnIOError},
    {SQLITE_NOTADB, tarnIOError},
    {SQLITE_NOTFOUND, tarnNotFound},
    {SQLITE_EMPTY, tarnNotFound},
    {SQLITE_CONSTRAINT, tarnConstraint},
};

}  // namespace

// The whole number is compared, so an extended code such as SQLITE_IOERR_READ (266) does not match
// SQLITE_IOERR (10).
tarnResult tarniSQLiteErrorMap(int sqliteCode) {
  for (const Mapping& mapping : kMappings) {
    if (mapping.sqliteCode == sqliteCode) return mapping.result;
  }
  // Reached by codes without a row, SQLITE_ERROR and SQLITE_LOCKED among them.
  return tarnDatabaseError;
}
