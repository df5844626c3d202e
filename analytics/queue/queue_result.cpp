#include "analytics/queue/queue_result.h"

#include <sqlite3.h>

#include <utility>

namespace talvo::qrm::analytics {
namespace {

constexpr std::pair<int, QueueResult> kResults[] = {
    {SQLITE_OK, kQueueOk},
    {SQLITE_ROW, kQueueOk},
    {SQLITE_DONE, kQueueOk},
    {SQLITE_IOERR, kQueueIoError},
    {SQLITE_FULL, kQueueIoError},
    {SQLITE_NOMEM, kQueueNoMemory},
    {SQLITE_NOTFOUND, kQueueNotFound},
    {SQLITE_EMPTY, kQueueNotFound},
    {SQLITE_PERM, kQueueAccessDenied},
    {SQLITE_READONLY, kQueueAccessDenied},
    {SQLITE_CANTOPEN, kQueueAccessDenied},
    {SQLITE_AUTH, kQueueAccessDenied},
    {SQLITE_CONSTRAINT, kQueueConstraint},
    {SQLITE_BUSY, kQueueBusy},
    {SQLITE_CORRUPT, kQueueCorrupt},
    {SQLITE_NOTADB, kQueueCorrupt},
};

}  // namespace

QueueResult toQueueResult(int sqliteResult) {
  for (const auto& [from, to] : kResults) {
    if (from == sqliteResult) return to;
  }
  return kQueueFailed;
}

}  // namespace talvo::qrm::analytics
