#pragma once

#include <chrono>

namespace talvo::qrm::analytics {

// How long the queue waits for other processes.
struct QueueWaits {
  // For a semaphore, before its holder is taken to be dead.
  std::chrono::milliseconds takeover = std::chrono::seconds(30);
  // For a lock on the file, in each attempt at a statement.
  std::chrono::milliseconds busyTimeout = std::chrono::seconds(2);
  // After each attempt that found the file busy.
  std::chrono::milliseconds busyPause{500};
};

}  // namespace talvo::qrm::analytics
