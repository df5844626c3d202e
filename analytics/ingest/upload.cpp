// The half of IngestClient that takes events out of the queue and posts them.

#include <json/json.h>

#include <thread>
#include <utility>
#include <vector>

#include "analytics/ingest/api_key.h"
#include "analytics/ingest/ingest_client.h"
#include "analytics/log/loggers.h"
#include "os/worker_thread.h"

namespace talvo::qrm::analytics {
namespace {

constexpr std::size_t kBatchSize = 25;
constexpr std::int32_t kPostTimeoutSeconds = 3600;
constexpr std::chrono::milliseconds kPauseAfterCancel{30};

// Other processes write the queue, so a row may hold anything. What does not parse still goes out,
// as far as it was understood, or it would come back for ever.
Json::Value parseEvent(const std::string& text) {
  try {
    Json::Value event;
    Json::Reader().parse(text, event, /*collectComments=*/false);
    return event;
  } catch (const Json::Exception&) {
    return {};  // Nested too deeply.
  }
}

std::string buildBatchBody(const EventTexts& batch) {
  Json::Value root;
  for (const auto& [index, text] : batch) root["events"].append(parseEvent(text));
  return Json::FastWriter().write(root);
}

EventTexts takeBatch(EventTexts& events) {
  EventTexts batch;
  while (!events.empty() && batch.size() < kBatchSize) batch.insert(events.extract(events.begin()));
  return batch;
}

bool isHostExiting() {
  return os::hostExit().stop_requested();
}

}  // namespace

struct IngestClient::UploadJob {
  UploadJob(IngestClient& owner, ProgressFunction function)
      : client(owner), progress(function), hold(owner.uploads_) {}

  IngestClient& client;
  EventTexts events;  // Those that are still to be posted.
  ProgressFunction progress;
  RunningUploads::Hold hold;
};

std::int32_t IngestClient::sendEvents(ProgressFunction progress, std::uint32_t batches,
                                      bool synchronous) {
  const std::int32_t result = startUpload(progress, batches, synchronous);
  analyticsLog().info(kAnalyticsComponent, "Ending processing event with return code %d", result);
  return result;
}

std::int32_t IngestClient::cancel() {
  connector_.cancel();
  std::this_thread::sleep_for(kPauseAfterCancel);
  return kAnalyticsOk;
}

std::int32_t IngestClient::startUpload(ProgressFunction progress, std::uint32_t batches,
                                       bool synchronous) {
  auto job = std::make_shared<UploadJob>(*this, progress);
  if (!database_) {
    analyticsLog().error(kAnalyticsComponent, "DB instance not initialized to send out analytics");
    return kAnalyticsNoQueue;
  }
  const std::int64_t limit = std::int64_t{kBatchSize} * batches;
  if (const QueueResult result = database_->fetchEvents(job->events, kQueueType, limit);
      result != kQueueOk) {
    analyticsLog().error(kAnalyticsComponent,
                         "Unable to fetch events to send out analytics, DB returned error %d",
                         result);
    return kAnalyticsQueueFailed;
  }
  if (job->events.empty()) return kAnalyticsNothingToSend;

  const bool ran = synchronous ? uploadBatches(*job)
                               : os::startThread([job = std::move(job)] { uploadBatches(*job); });
  return ran ? kAnalyticsOk : kAnalyticsFailed;
}

bool IngestClient::uploadBatches(UploadJob& job) {
  UploadProgress progress{.total = static_cast<std::int32_t>(job.events.size())};
  while (!progress.complete) {
    if (isHostExiting()) return false;
    const EventTexts batch = takeBatch(job.events);
    std::int32_t& tally = job.client.postBatch(batch) ? progress.posted : progress.notPosted;
    tally += static_cast<std::int32_t>(batch.size());
    progress.complete = job.events.empty();

    // The exit may already have destroyed what the progress function works with.
    if (isHostExiting()) return false;
    if (job.progress != nullptr) job.hold.report(job.progress, progress);
  }
  return true;
}

bool IngestClient::postBatch(const EventTexts& batch) {
  if (uploads_.isShuttingDown()) return false;

  if (const ProxyLogin login = proxyCredentials(); !login.password.empty()) {
    connector_.setProxyCredentials(login.user, login.password);
  }
  const auto onBatchPosted = [this, &batch](HttpResult result, const HeaderMap& /*headers*/,
                                            const std::string& /*body*/) {
    updateBatchStatus(batch, result == HttpResult::success);
  };
  const SendResult sent =
      connector_.sendAsync(endpointUrl_, std::string("/ingest/?api_key=") + apiKey, "POST",
                           {{"x-api-key", apiKey}, {"content-type", "application/json"}},
                           buildBatchBody(batch), kPostTimeoutSeconds, onBatchPosted);
  if (sent == SendResult::started) {
    connector_.waitUntilIdle();
  } else {
    updateBatchStatus(batch, false);
  }
  return true;
}

void IngestClient::updateBatchStatus(const EventTexts& batch, bool success) {
  // A post that the exit cut short is no fault of the events. Were it counted, hosts that live for
  // less time than a post takes would have them dropped.
  if (!success && isHostExiting()) return;

  std::vector<EventIndex> indices;
  indices.reserve(batch.size());
  for (const auto& [index, text] : batch) indices.push_back(index);
  if (const QueueResult result = database_->updateEventStatus(indices, success);
      result != kQueueOk) {
    analyticsLog().error(kAnalyticsComponent, "Unable to send analytics events, DB returned %d",
                         result);
  }
}

}  // namespace talvo::qrm::analytics
