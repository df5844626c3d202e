#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "analytics/http/http_connector.h"
#include "analytics/ingest/endpoints.h"
#include "analytics/ingest/host_facts.h"
#include "analytics/ingest/running_uploads.h"
#include "analytics/queue/database_handler.h"
#include "talvo/analytics/client.h"

namespace talvo::qrm::analytics {

// The one kind of AnalyticsClient. Its events are built in ingest_client.cpp and uploaded in
// upload.cpp.
class IngestClient final : public AnalyticsClient {
 public:
  explicit IngestClient(InitParams parameters);

  // See releaseInstance.
  static std::int32_t release(AnalyticsClient*& client, std::chrono::milliseconds timeout);

  std::int32_t sendAnalytics(const EventMap& event) override;
  std::int32_t sendEvents(ProgressFunction progress, std::uint32_t batches,
                          bool synchronous) override;
  std::int32_t cancel() override;

 private:
  struct UploadJob;

  struct QueueReleaser {
    void operator()(DatabaseHandler* database) const {
      DatabaseHandler::ReleaseInstance(&database);
    }
  };

  // The client's rows in the queue.
  static constexpr const char* kQueueType = "Ingest";

  ~IngestClient() = default;

  EventMap describeClient(const std::string& time) const;
  std::string buildEvent(const EventMap& event);

  std::int32_t startUpload(ProgressFunction progress, std::uint32_t batches, bool synchronous);
  // False when the host's exit has cut it short. The client may be gone when it returns.
  static bool uploadBatches(UploadJob& job);
  // False when the batch was not tried, because the client is shutting down. Removes from the
  // queue, and from the batch, the rows that can never be sent.
  bool postBatch(EventTexts& batch);
  void updateBatchStatus(const EventTexts& batch, bool success);
  void removeUnsendable(const std::vector<EventIndex>& indices);

  // Null when the queue cannot be opened.
  const std::unique_ptr<DatabaseHandler, QueueReleaser> database_;
  const InitParams parameters_;
  HostFacts host_;
  // Its ingest address does not change once the client is made, so uploads may read it.
  EndpointTable endpoints_;
  RunningUploads uploads_;
  HTTPConnector connector_;
};

}  // namespace talvo::qrm::analytics
