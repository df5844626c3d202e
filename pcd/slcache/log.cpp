#include "pcd/slcache/log.h"

#include <atomic>
#include <cstdarg>

#include "foundation/util/strings.h"

namespace talvo::slcache {
namespace {

constexpr std::size_t kMessageSize = 1024;

constinit std::atomic<SLCacheLogCallback> logCallback{nullptr};

}  // namespace

void setLogCallback(SLCacheLogCallback callback) {
  logCallback = callback;
}

void slcLog(Level level, const char* format, ...) {
  const SLCacheLogCallback callback = logCallback;
  if (callback == nullptr) return;

  char message[kMessageSize];
  va_list arguments;
  va_start(arguments, format);
  formatStringV(message, sizeof message, format, arguments);
  va_end(arguments);
  callback(static_cast<std::int32_t>(level), message);
}

void logFileError(Level level, const char* format, const std::string& path, os::Status error) {
  slcLog(level, format, path.c_str(), error.number(), error.text().c_str());
}

SLCacheStatus refuse(SLCacheStatus status, const char* complaint) {
  slcLog(Level::warning, "Warn:Invalid argument %s", complaint);
  return status;
}

}  // namespace talvo::slcache
