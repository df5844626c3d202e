#include "analytics/ingest/endpoints.h"

#include <memory>

#include "analytics/log/loggers.h"

namespace talvo::qrm::analytics {
namespace {

struct SessionDestroyer {
  void operator()(DispatchClient* session) const { DispatchDestroySession(&session); }
};

// Empty for a name without an entry.
std::string lookUp(const DispatchClient& session, const char* name) {
  int length = -1;
  if (DispatchGetEndpointAddr(&session, name, nullptr, &length) != kDispatchOk || length <= 0) {
    return "";
  }
  std::string address(length, '\0');
  char* buffer = address.data();
  if (DispatchGetEndpointAddr(&session, name, &buffer, &length) != kDispatchOk) return "";
  return address;
}

using Session = std::unique_ptr<DispatchClient, SessionDestroyer>;

Session openSession() {
  Session session(DispatchCreateSession(nullptr, kScopeGM));
  if (!session) analyticsLog().error(kAnalyticsComponent, "Failed to create dispatch ref");
  return session;
}

}  // namespace

void EndpointTable::read() {
  const Session session = openSession();
  if (!session) return;
  ingestAddress_ = lookUp(*session, "IngestAnalytics");
  if (ingestAddress_.empty()) {
    analyticsLog().error(kAnalyticsComponent,
                         "Endpoint not present in dispatch table!! Analytics would be sent.");
  }
  take(*session);
}

bool EndpointTable::isStageEnvironment() {
  // Without a table there is no file to look at again: one is looked for when the client is made.
  if (file_ && file_->hasChanged()) {
    file_.reset();
    isStage_ = false;
    if (const Session session = openSession()) take(*session);
  }
  return isStage_;
}

void EndpointTable::take(const DispatchClient& session) {
  isStage_ = !lookUp(session, "IsStage").empty();
  file_ = session.tableFile();
}

}  // namespace talvo::qrm::analytics
