#include "analytics/ingest/ingest_client.h"

#include <json/json.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "analytics/ingest/endpoints.h"
#include "analytics/log/loggers.h"
#include "analytics/platform/desktop_apps.h"
#include "analytics/platform/platform_info.h"

namespace talvo::qrm::analytics {
namespace {

constexpr std::chrono::milliseconds kLongestRelease = std::chrono::seconds(30);

// By CallerType.
constexpr const char* kCallerNames[] = {"KestraLib",   "Mirel",  "Quenmar", "Tolvik",
                                        "VerdanceApp", "Brenno", "Ulmar",   "WEXALib"};

const char* callerTypeName(std::int32_t type) {
  return type >= 0 && type < std::ssize(kCallerNames) ? kCallerNames[type] : "Unknown";
}

}  // namespace

IngestClient::IngestClient(InitParams parameters)
    : database_(DatabaseHandler::GetInstance()), parameters_(std::move(parameters)) {
  analyticsLog().trace(kAnalyticsComponent, "Creating new analytics instance");
  host_ = readHostFacts();
  endpoints_.read();
}

std::int32_t IngestClient::release(AnalyticsClient*& client, std::chrono::milliseconds timeout) {
  auto* self = static_cast<IngestClient*>(client);
  if (!self->uploads_.shutDown(std::min(timeout, kLongestRelease))) return kAnalyticsFailed;
  delete self;
  client = nullptr;
  return kAnalyticsOk;
}

std::int32_t IngestClient::sendAnalytics(const EventMap& event) {
  if (userGuid_.empty() && deviceGuid_.empty()) {
    analyticsLog().debug(kAnalyticsComponent,
                         "Send analytics called without person or machine details");
    return kAnalyticsBadArgument;
  }
  const std::string text = buildEvent(event);
  if (!database_) {
    analyticsLog().error(kAnalyticsComponent,
                         "Unable to queue analytics events, DB instance is not initialized");
    return kAnalyticsNoQueue;
  }
  const QueueResult result =
      database_->queueEvent(text, kQueueType, callerTypeName(parameters_.callerType));
  if (result != kQueueOk) {
    analyticsLog().error(kAnalyticsComponent, "Unable to queue analytics events, DB returned %d",
                         result);
    return kAnalyticsQueueFailed;
  }
  return kAnalyticsOk;
}

EventMap IngestClient::describeClient(const std::string& time) const {
  EventMap facts = {
      {"event.dts_start", time},
      {"event.dts_end", time},
      {"event.category", "DESKTOP"},
      {"event.user_agent", "TALVO_ANALYTICS_CLIENT_MAC_1.0"},
      {"event.language", host_.locale},
      {"event.device_guid", deviceGuid_},
      {"event.user_guid", userGuid_},
      {"source.client_id", "ORSK_VD_Social"},
      {"source.name", "Vornic"},
      {"source.version", "1.0.0.0"},
      {"source.platform", "Mac"},
      {"source.device", "Mac"},
      {"source.os_version", host_.osVersion + " (" + host_.bitness + ")"},
      {"env.fw.name", callerTypeName(parameters_.callerType)},
      {"env.fw.version", parameters_.frameworkVersion},
      {"env.com.name", host_.executableName},
      {"consumer.name", eventContext_.consumerName},
      {"consumer.platform", "Mac"},
      {"qrm.serial_number", eventContext_.serialNumber},
      {"qrm.license_locale", eventContext_.licenseLocale},
      {"qrm.product_locale", eventContext_.productLocale},
      {"qrm.vrdc_installed", getInstalledFlags()},
      {"qrm.vrdc_version", getInstalledVersions()},
      {"qrm.vrdc_running", getRunningFlags()},
      {"event.value", eventContext_.eventValue},
  };
  std::erase_if(facts, [](const auto& fact) { return fact.second.empty(); });
  return facts;
}

std::string IngestClient::buildEvent(const EventMap& event) {
  std::string time;
  currentIsoTime(time);

  Json::Value root;
  root["project"] = parameters_.project;
  root["environment"] = endpoints_.isStageEnvironment() ? "stage" : "prod";
  root["time"] = time;
  root["ingesttype"] = parameters_.ingestType;
  Json::Value& data = root["data"];
  for (const auto& [key, value] : describeClient(time)) data[key] = value;
  for (const auto& [key, value] : event) data[key] = value;
  return Json::FastWriter().write(root);
}

}  // namespace talvo::qrm::analytics
