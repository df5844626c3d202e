#include "pcd/service/service_logger.h"

#include <cstdarg>

#include "foundation/services/logging_service.h"

namespace talvo::pcd {
namespace {

constexpr char kComponent[] = "PCDService";

bool isUnlogged(std::string_view name) {
  return name.find(kUnloggedMarker) != std::string_view::npos;
}

}  // namespace

ServiceLogger::ServiceLogger() : loggingService_(LoggingServiceGet()) {}

void ServiceLogger::operator()(std::int32_t level, const char* format, ...) const {
  va_list arguments;
  va_start(arguments, format);
  LoggingServiceLog(loggingService_, kComponent, level, nullptr, format, arguments);
  va_end(arguments);
}

ServiceLogger ServiceLogger::about(std::string_view hive, std::string_view key) const {
  return ServiceLogger(isUnlogged(hive) || isUnlogged(key) ? nullptr : loggingService_);
}

void CacheLogCallback(std::int32_t level, const char* text) {
  ServiceLog(nullptr, kComponent, level, nullptr, "%s", text);
}

}  // namespace talvo::pcd
