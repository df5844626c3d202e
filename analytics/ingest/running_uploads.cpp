#include "analytics/ingest/running_uploads.h"

#include <utility>

namespace talvo::qrm::analytics {
namespace {

// The upload whose progress function this thread is in.
thread_local RunningUploads::Hold* reporting = nullptr;

class ReportingScope {
 public:
  explicit ReportingScope(RunningUploads::Hold* hold) : outer_(std::exchange(reporting, hold)) {}
  ~ReportingScope() { reporting = outer_; }

  ReportingScope(const ReportingScope&) = delete;
  ReportingScope& operator=(const ReportingScope&) = delete;

 private:
  RunningUploads::Hold* outer_;
};

}  // namespace

RunningUploads::Hold::Hold(RunningUploads& uploads) : uploads_(&uploads) {
  const std::lock_guard lock(uploads_->mutex_);
  ++uploads_->inFlight_;
}

RunningUploads::Hold::~Hold() {
  if (uploads_ == nullptr) return;
  // Notifies under the lock: whoever sees the last upload end destroys the condition.
  const std::lock_guard lock(uploads_->mutex_);
  --uploads_->inFlight_;
  uploads_->ended_.notify_all();
}

void RunningUploads::Hold::report(ProgressFunction function, UploadProgress progress) {
  complete_ = progress.complete;
  const ReportingScope scope(this);
  function(&progress);
}

bool RunningUploads::isShuttingDown() const {
  const std::lock_guard lock(mutex_);
  return shuttingDown_;
}

bool RunningUploads::shutDown(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  shuttingDown_ = true;
  if (releaseWaits_) return false;

  // Called from a progress function, the wait would be for this very thread. After its last batch
  // an upload needs the client no more, and does not count.
  const bool isReporting = reporting != nullptr && reporting->uploads_ == this;
  if (isReporting && !reporting->complete_) return false;
  const int own = isReporting ? 1 : 0;

  releaseWaits_ = true;
  const bool ended = ended_.wait_for(lock, patience, [&] { return inFlight_ == own; });
  releaseWaits_ = false;
  // Only now: a progress function that was refused may go on using the client.
  if (ended && isReporting) reporting->uploads_ = nullptr;
  return ended;
}

}  // namespace talvo::qrm::analytics
