#include <exception>

#include "analytics/ingest/ingest_client.h"
#include "analytics/log/loggers.h"
#include "talvo/analytics/client.h"

namespace talvo::qrm::analytics {
namespace {

std::int32_t setIdentity(std::string& identity, const std::string& guid) {
  if (guid.empty()) return kAnalyticsBadArgument;
  identity = guid;
  return kAnalyticsOk;
}

AnalyticsClient* createIngestClient(const InitParams& parameters) noexcept {
  if (parameters.project.empty() || parameters.callerType == kCallerUnset) {
    analyticsLog().error(kAnalyticsComponent,
                         "No Instance possible without project name or unknown caller");
    return nullptr;
  }
  try {
    return new IngestClient(parameters);
  } catch (const std::exception&) {
    analyticsLog().error(kAnalyticsComponent,
                         "Exception occured while creating instance of IngestClient");
    return nullptr;
  }
}

}  // namespace

std::int32_t AnalyticsClient::setProxyCredentials(const std::string& user,
                                                  const std::string& password,
                                                  const std::string& server) {
  if (server.empty()) {
    const std::lock_guard lock(proxyMutex_);
    proxyCredentials_ = {user, password};
  }
  return kAnalyticsOk;
}

std::int32_t AnalyticsClient::setUserGuid(const std::string& guid) {
  return setIdentity(userGuid_, guid);
}

std::int32_t AnalyticsClient::setDeviceGuid(const std::string& guid) {
  return setIdentity(deviceGuid_, guid);
}

std::int32_t AnalyticsClient::getEventContext(EventContext& context) {
  context = eventContext_;
  return kAnalyticsOk;
}

std::int32_t AnalyticsClient::setEventContext(const EventContext& context) {
  eventContext_ = context;
  return kAnalyticsOk;
}

AnalyticsClient* createInstance(const InitParams& parameters, int type) noexcept {
  if (type != kIngestClientType) return nullptr;
  analyticsLog().info(kAnalyticsComponent, "Creating Log Instance of type %d", type);
  return createIngestClient(parameters);
}

std::int32_t releaseInstance(AnalyticsClient** client, int type, std::uint32_t timeoutMs) noexcept {
  if (client == nullptr || type != kIngestClientType || *client == nullptr) {
    return kAnalyticsBadArgument;
  }
  return IngestClient::release(*client, std::chrono::milliseconds(timeoutMs));
}

}  // namespace talvo::qrm::analytics
