#include "analytics/ingest/endpoints.h"

#include <memory>
#include <optional>

#include "analytics/dispatch/dispatch_client.h"
#include "analytics/log/loggers.h"

namespace talvo::qrm::analytics {
namespace {

struct SessionDestroyer {
  void operator()(DispatchClient* session) const { DispatchDestroySession(&session); }
};

// Empty for a name without an entry; nothing without a table.
std::optional<std::string> lookUp(const char* name) {
  const std::unique_ptr<DispatchClient, SessionDestroyer> session(
      DispatchCreateSession(nullptr, kScopeGM));
  if (!session) {
    analyticsLog().error(kAnalyticsComponent, "Failed to create dispatch ref");
    return std::nullopt;
  }
  int length = -1;
  if (DispatchGetEndpointAddr(session.get(), name, nullptr, &length) != kDispatchOk ||
      length <= 0) {
    return "";
  }
  std::string address(length, '\0');
  char* buffer = address.data();
  if (DispatchGetEndpointAddr(session.get(), name, &buffer, &length) != kDispatchOk) return "";
  return address;
}

}  // namespace

std::string initIngestEndpoint() {
  const auto address = lookUp("IngestAnalytics");
  if (address && address->empty()) {
    analyticsLog().error(kAnalyticsComponent,
                         "Endpoint not present in dispatch table!! Analytics would be sent.");
  }
  return address.value_or("");
}

bool isStageEnvironment() {
  return !lookUp("IsStage").value_or("").empty();
}

}  // namespace talvo::qrm::analytics
