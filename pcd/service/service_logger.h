#pragma once

#include <cstdint>
#include <string_view>

#include "talvo/foundation/services.h"

namespace talvo::pcd {

// Writes the PCD service's messages to the default logging service.
class ServiceLogger {
 public:
  // Takes a reference that is never given back, so that the logging service is made only once.
  ServiceLogger();

  void operator()(std::int32_t level, const char* format, ...) const TALVO_PRINTF(3, 4);

  // This logger, or a silent one when the hive or the key is marked as not to be logged.
  ServiceLogger about(std::string_view hive, std::string_view key = {}) const;

 private:
  explicit ServiceLogger(_KestraLoggingService* service) : loggingService_(service) {}

  _KestraLoggingService* loggingService_;  // Null in a silent logger.
};

// Passes a line of the cache store's on as one of the service's.
void CacheLogCallback(std::int32_t level, const char* text);

}  // namespace talvo::pcd
