// The half of IngestClient that takes events out of the queue and posts them.

#include <json/json.h>

#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <string>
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

// Other processes write the queue, so a row may hold anything. One that is longer than a request
// may carry, or that is no JSON object, is no event, and nothing would ever take it. The length is
// checked first: parsing costs some fifty times the text.
std::optional<Json::Value> parseEvent(const std::string& text) {
  if (std::ssize(text) > kMaxEventBytes) return std::nullopt;
  try {
    Json::Value event;
    if (!Json::Reader().parse(text, event, /*collectComments=*/false) || !event.isObject()) {
      return std::nullopt;
    }
    return event;
  } catch (const Json::Exception&) {
    return std::nullopt;  // Nested too deeply.
  }
}

// {"events":[...]} and a line feed, as JsonCpp's fast writer gives it, but with only one event
// parsed at a time. Moves what is no event from `batch` to `unsendable`.
std::string buildBatchBody(EventTexts& batch, std::vector<EventIndex>& unsendable) {
  Json::FastWriter writer;
  writer.omitEndingLineFeed();
  std::string body = R"({"events":[)";
  for (auto row = batch.begin(); row != batch.end();) {
    const std::optional<Json::Value> event = parseEvent(row->second);
    if (!event) {
      unsendable.push_back(row->first);
      row = batch.erase(row);
      continue;
    }
    if (row != batch.begin()) body += ',';
    body += writer.write(*event);
    ++row;
  }
  return body + "]}\n";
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
  std::int32_t result = kAnalyticsFailed;
  try {
    result = startUpload(progress, batches, synchronous);
  } catch (const std::bad_alloc&) {
    analyticsLog().error(kAnalyticsComponent, "No memory to start the upload");
  }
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
  try {
    while (!progress.complete) {
      if (isHostExiting()) return false;
      EventTexts batch = takeBatch(job.events);
      const auto size = static_cast<std::int32_t>(batch.size());
      std::int32_t& tally = job.client.postBatch(batch) ? progress.posted : progress.notPosted;
      tally += size;
      progress.complete = job.events.empty();

      // The exit may already have destroyed what the progress function works with.
      if (isHostExiting()) return false;
      if (job.progress != nullptr) job.hold.report(job.progress, progress);
    }
  } catch (const std::bad_alloc&) {
    // The events of the batch stay leased and come back with the lease's end; no failure is
    // counted against them, since the want is the host's.
    analyticsLog().error(kAnalyticsComponent, "Ending the upload for want of memory");
    return false;
  }
  return true;
}

bool IngestClient::postBatch(EventTexts& batch) {
  if (uploads_.isShuttingDown()) return false;

  std::vector<EventIndex> unsendable;
  std::string body = buildBatchBody(batch, unsendable);
  removeUnsendable(unsendable);
  if (batch.empty()) return true;

  if (const ProxyLogin login = proxyCredentials(); !login.password.empty()) {
    connector_.setProxyCredentials(login.user, login.password);
  }
  // The completion runs on the request's thread; what it cannot do for want of memory ends the
  // upload here.
  std::exception_ptr failure;
  const auto onBatchPosted = [this, &batch, &failure](HttpResult result,
                                                      const HeaderMap& /*headers*/,
                                                      const std::string& /*body*/) {
    try {
      updateBatchStatus(batch, result == HttpResult::success);
    } catch (const std::bad_alloc&) {
      failure = std::current_exception();
    }
  };
  const SendResult sent =
      connector_.sendAsync(endpoints_.ingestAddress(), std::string("/ingest/?api_key=") + apiKey,
                           "POST", {{"x-api-key", apiKey}, {"content-type", "application/json"}},
                           std::move(body), kPostTimeoutSeconds, onBatchPosted);
  if (sent == SendResult::started) {
    connector_.waitUntilIdle();
  } else {
    updateBatchStatus(batch, false);
  }
  if (failure) std::rethrow_exception(failure);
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

void IngestClient::removeUnsendable(const std::vector<EventIndex>& indices) {
  if (indices.empty()) return;
  for (const EventIndex index : indices) {
    analyticsLog().warn(kAnalyticsComponent,
                        "Removing event %lld, which is too long to send or no JSON object",
                        static_cast<long long>(index));
  }
  // Success deletes them.
  if (const QueueResult result = database_->updateEventStatus(indices, true); result != kQueueOk) {
    analyticsLog().error(kAnalyticsComponent,
                         "Unable to remove events that cannot be sent, DB returned %d", result);
  }
}

}  // namespace talvo::qrm::analytics
