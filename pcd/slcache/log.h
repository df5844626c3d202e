// The cache store's messages. Any thread may call these.
#pragma once

#include <cstdint>
#include <string>

#include "os/status.h"
#include "pcd/slcache/slcache.h"
#include "talvo/export.h"

namespace talvo::slcache {

enum class Level : std::int32_t { error = 2, warning = 3, info = 4, debug = 5 };

// There is one callback for the process, and none at first.
void setLogCallback(SLCacheLogCallback callback);

// Formats nothing while there is no callback.
void slcLog(Level level, const char* format, ...) TALVO_PRINTF(2, 3);

// For a format that takes the path, the error's number and its text, in that order.
void logFileError(Level level, const char* format, const std::string& path, os::Status error);

// Warns of a bad argument and answers `status`.
SLCacheStatus refuse(SLCacheStatus status, const char* complaint);

}  // namespace talvo::slcache
