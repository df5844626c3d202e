// Where the queue's file lies, and how it comes to be. Call these with the user's rights.
#pragma once

#include <optional>
#include <string>

#include "analytics/queue/connection.h"
#include "os/user.h"

namespace talvo::qrm::analytics {

QueueResult getDbPath(const std::optional<os::User>& user, std::string& path);

// Opens the file, and creates what is missing of it, of its own folder and of its tables. A file
// that turns out to be damaged is removed, so that the next call starts afresh.
QueueResult createDbRef(Connection& db, const std::string& path, const QueueWaits& waits);

}  // namespace talvo::qrm::analytics
