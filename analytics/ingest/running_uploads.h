#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "talvo/analytics/client.h"

namespace talvo::qrm::analytics {

// Keeps a client's release and its uploads apart. Any thread may call it.
class RunningUploads {
 public:
  // While an upload has one of these, its client is not freed.
  class Hold {
   public:
    explicit Hold(RunningUploads& uploads);
    ~Hold();

    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // Calls the host. After a report that is complete, the client may be gone.
    void report(ProgressFunction function, UploadProgress progress);

   private:
    friend RunningUploads;

    RunningUploads* uploads_;  // Null once the upload has let go.
    bool complete_ = false;
  };

  bool isShuttingDown() const;

  // Waits for the uploads to end. True when they have, and it is for this caller to free the
  // client.
  bool shutDown(std::chrono::milliseconds patience);

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  int inFlight_ = 0;
  bool shuttingDown_ = false;
  bool releaseWaits_ = false;
};

}  // namespace talvo::qrm::analytics
