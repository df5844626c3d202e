#include "pcd/service/store_error.h"

#include "talvo/analytics.h"
#include "talvo/foundation/services.h"

namespace talvo::pcd {

std::map<std::string, std::string> makeStoreErrorEvent(std::int32_t code, StoreNumber store) {
  const char* component = store == StoreNumber::master ? "PCFClient" : "SLCache";
  const std::string number = std::to_string(code);
  return {{"event.build", "Non Virtual"}, {"event.type", "error"},
          {"event.subtype", component},   {"event.error_type", component},
          {"event.error_code", number},   {"event.error_desc", "Error number is " + number}};
}

void ReportStoreError(std::int32_t code, StoreNumber store) noexcept {
  auto* analytics = AnalyticsServiceGetShared(nullptr);
  try {
    const auto event = makeStoreErrorEvent(code, store);
    AnalyticsServiceSendEvent(analytics, &event, static_cast<std::uint32_t>(store));
  } catch (...) {
    // No memory for the event. The caller's own failure is the one that matters.
  }
  ServiceRelease(analytics);
}

}  // namespace talvo::pcd
