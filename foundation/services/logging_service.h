// Named logging services, kept in a registry of the process. Any thread may get, log and release.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "talvo/foundation/logger.h"
#include "talvo/foundation/service_object.h"
#include "talvo/foundation/services.h"

namespace wexa {
class LogTargetBase;
}  // namespace wexa

namespace talvo {

// Marks a hive or key whose messages must not reach any log.
inline constexpr std::string_view kUnloggedMarker = "{|}LC";

// The service of that name, or the default one for null, with a reference for the caller.
_KestraLoggingService* LoggingServiceGet(const char* name = nullptr);

// Hand a message to the service's logger, if it has one. The tag is not used. Nothing is thrown.
void LoggingServiceLog(_KestraLoggingService* service, const char* component, std::int32_t level,
                       const char* tag, const char* format, va_list arguments) TALVO_PRINTF(5, 0);
void LogToService(_KestraLoggingService* service, const char* component, std::int32_t level,
                  const char* tag, const char* format, ...) TALVO_PRINTF(5, 6);

// The same, through the default service when `service` is null.
void ServiceLogV(_KestraLoggingService* service, const char* component, std::int32_t level,
                 const char* tag, const char* format, va_list arguments) TALVO_PRINTF(5, 0);

}  // namespace talvo

class _KestraLoggingService final : public _KestraService {
 public:
  std::uint32_t TypeCode() const override { return LoggingServiceTypeCode(); }

  // Gives the messages somewhere to go; the library itself attaches nothing. The target is one that
  // the caller has registered, and is unregistered with the service. Call once, before any message.
  void Attach(std::unique_ptr<wexa::LogTargetBase> target, wexa::Logger logger);

 private:
  friend _KestraLoggingService* talvo::LoggingServiceGet(const char* name);
  friend void talvo::LoggingServiceLog(_KestraLoggingService* service, const char* component,
                                       std::int32_t level, const char* tag, const char* format,
                                       va_list arguments);

  explicit _KestraLoggingService(std::string name);
  ~_KestraLoggingService() override;

  // A logger has no virtual destructor. Being final shows the compiler that it needs none.
  struct OwnLogger final : wexa::Logger {
    explicit OwnLogger(wexa::Logger logger) : wexa::Logger(std::move(logger)) {}
  };

  std::unique_ptr<wexa::LogTargetBase> target_;
  std::optional<OwnLogger> logger_;
  const std::string name_;
  std::mutex loggerMutex_;  // Keeps a message together with its component.
};
