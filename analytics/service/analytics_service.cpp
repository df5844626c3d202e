#include "analytics/service/analytics_service.h"

#include <ctime>
#include <exception>
#include <mutex>

#include "analytics/ingest/api_key.h"
#include "foundation/services/logging_service.h"

namespace analytics = talvo::qrm::analytics;

namespace {

constexpr std::uint32_t kTypeCode = 0x00414E43;  // A zero byte and "ANC".
constexpr std::int32_t kDefaultCallerType = 9;   // No CallerType has this number.
constexpr std::uint32_t kReleaseTimeoutMs = 30'000;

// Neither has a destructor, so the host's own destructors can still use the service.
constinit std::mutex sharedMutex;
constinit _KestraAnalyticsClientService* shared = nullptr;

AnalyticsInitParams defaultParameters() {
  AnalyticsInitParams parameters;
  parameters.callerType = kDefaultCallerType;
  parameters.project = analytics::apiKey;
  return parameters;
}

}  // namespace

_KestraAnalyticsClientService* _KestraAnalyticsClientService::GetShared(
    const AnalyticsInitParams* parameters) {
  const std::lock_guard lock(sharedMutex);
  if (shared == nullptr || !shared->RetainUnlessDying()) {
    shared = new _KestraAnalyticsClientService(parameters != nullptr ? *parameters
                                                                     : defaultParameters());
  }
  return shared;
}

_KestraAnalyticsClientService::_KestraAnalyticsClientService(const AnalyticsInitParams& parameters)
    : loggingService_(talvo::LoggingServiceGet()),
      client_(analytics::createInstance(parameters, analytics::kIngestClientType)) {}

_KestraAnalyticsClientService::~_KestraAnalyticsClientService() {
  {
    // A get since the last release has already put a successor there.
    const std::lock_guard lock(sharedMutex);
    if (shared == this) shared = nullptr;
  }
  analytics::releaseInstance(&client_, analytics::kIngestClientType, kReleaseTimeoutMs);
}

std::uint32_t _KestraAnalyticsClientService::TypeCode() const {
  return kTypeCode;
}

std::int32_t _KestraAnalyticsClientService::SendEvent(const AnalyticsEventMap& event,
                                                      std::uint32_t key) {
  const KestraLock::Guard guard(sendLock_);
  if (client_ == nullptr || throttle_.isThrottled(key, std::time(nullptr))) {
    return kAnalyticsServiceDropped;
  }
  return client_->sendAnalytics(event);
}

_KestraAnalyticsClientService* AnalyticsServiceGetShared(const AnalyticsInitParams* parameters) {
  try {
    return _KestraAnalyticsClientService::GetShared(parameters);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::int32_t AnalyticsServiceSendEvent(_KestraAnalyticsClientService* service,
                                       const AnalyticsEventMap* event, std::uint32_t key) {
  if (service == nullptr || event == nullptr) return kAnalyticsServiceDropped;
  try {
    return service->SendEvent(*event, key);
  } catch (const std::exception&) {
    return kAnalyticsServiceDropped;
  }
}

std::uint32_t AnalyticsServiceTypeCode() {
  return kTypeCode;
}
