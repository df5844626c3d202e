#include "foundation/services/logging_service.h"

#include <map>
#include <utility>

#include "foundation/services/logging_settings.h"
#include "foundation/util/strings.h"
#include "talvo/foundation/log_target.h"
#include "talvo/foundation/logging_core.h"

namespace talvo {
namespace {

constexpr std::uint32_t kTypeCode = 0x4C6F6720;  // "Log "
constexpr char kDefaultName[] = "Standard";
constexpr std::size_t kMessageBufferSize = 2048;

// Holds no references: a service takes itself out when it is destroyed.
struct Registry {
  std::mutex mutex;
  std::map<std::string, _KestraLoggingService*> services;
};

// Never destroyed, because the host's own statics may log while it exits.
Registry& registry() {
  static auto* const instance = new Registry;
  return *instance;
}

void forward(wexa::Logger& logger, std::int32_t level, const char* message) {
  switch (level) {
    case kKestraLogCritical:
    case kKestraLogError:
      return logger.error("", "%s", message);
    case kKestraLogWarning:
      return logger.warn("", "%s", message);
    case kKestraLogDebug:
      return logger.debug("%s", message);
    default:
      return logger.info("%s", message);
  }
}

}  // namespace

_KestraLoggingService* LoggingServiceGet(const char* name) {
  ReadLoggingSettings();
  const std::string key = name != nullptr ? name : kDefaultName;

  // A service is made, and an unwanted one destroyed, without the registry's lock: the first
  // construction of a process logs, and every destruction takes that lock.
  KestraRef<_KestraLoggingService> made;
  while (true) {
    {
      const std::lock_guard lock(registry().mutex);
      _KestraLoggingService*& entry = registry().services[key];
      if (entry != nullptr && entry->RetainUnlessDying()) return entry;
      if (made) return entry = made.release();
    }
    made.reset(new _KestraLoggingService(key));
  }
}

void LoggingServiceLog(_KestraLoggingService* service, const char* component, std::int32_t level,
                       const char* /*tag*/, const char* format, va_list arguments) {
  if (service == nullptr || !service->logger_ || format == nullptr) return;

  char message[kMessageBufferSize];
  formatStringV(message, sizeof message, format, arguments);
  if (std::string_view(message).find(kUnloggedMarker) != std::string_view::npos) return;
  try {
    const std::lock_guard lock(service->loggerMutex_);
    service->logger_->setComponent(orEmpty(component));
    forward(*service->logger_, level, message);
  } catch (...) {
    // A lost message is no reason to fail the work that it tells of.
  }
}

void LogToService(_KestraLoggingService* service, const char* component, std::int32_t level,
                  const char* tag, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LoggingServiceLog(service, component, level, tag, format, arguments);
  va_end(arguments);
}

void ServiceLogV(_KestraLoggingService* service, const char* component, std::int32_t level,
                 const char* tag, const char* format, va_list arguments) {
  try {
    const KestraRef<_KestraLoggingService> fallback(service == nullptr ? LoggingServiceGet()
                                                                       : nullptr);
    LoggingServiceLog(fallback ? fallback.get() : service, component, level, tag, format,
                      arguments);
  } catch (...) {
    // No memory for the default service.
  }
}

}  // namespace talvo

_KestraLoggingService::_KestraLoggingService(std::string name) : name_(std::move(name)) {}

_KestraLoggingService::~_KestraLoggingService() {
  {
    auto& [mutex, services] = talvo::registry();
    const std::lock_guard lock(mutex);
    // A get that met this service dying has put a successor under the name.
    const auto entry = services.find(name_);
    if (entry != services.end() && entry->second == this) services.erase(entry);
  }
  if (target_) wexa::LoggingCore::getInstance()->unregisterTarget(target_.get());
}

void _KestraLoggingService::Attach(std::unique_ptr<wexa::LogTargetBase> target,
                                   wexa::Logger logger) {
  target_ = std::move(target);
  logger_.emplace(std::move(logger));
}

void ServiceLog(_KestraLoggingService* service, const char* component, std::int32_t level,
                const char* tag, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  talvo::ServiceLogV(service, component, level, tag, format, arguments);
  va_end(arguments);
}

std::uint32_t LoggingServiceTypeCode() {
  return talvo::kTypeCode;
}
