// The semaphore under which the master-store operations of all processes run one at a time.
#pragma once

#include <chrono>
#include <mutex>

#include "os/fork_safe_mutex.h"
#include "os/named_semaphore.h"

namespace talvo::pcf {

// How long a holder may take before it is thought dead.
inline constexpr std::chrono::seconds kSemaphorePatience{70};

// One session's share in the semaphore. The first share of a process opens it, and the last one
// removes its name and closes it. Any thread may make and destroy shares.
//
// It also holds the session's turn, which its threads take one at a time before the semaphore: any
// user may take the semaphore over, or empty it, so it cannot be what keeps threads that share a
// session out of each other's way. Threads of different sessions wait for the semaphore side by
// side, so that each waits its own patience and no more. A forked child finds the turn free.
class SemaphoreShare {
 public:
  explicit SemaphoreShare(std::chrono::milliseconds patience);
  ~SemaphoreShare();

  SemaphoreShare(const SemaphoreShare&) = delete;
  SemaphoreShare& operator=(const SemaphoreShare&) = delete;

 private:
  friend class PCFSemaphoreLock;

  os::NamedSemaphore* semaphore_;  // Null when it could not be opened.
  std::chrono::milliseconds patience_;
  mutable os::ForkSafeMutex turn_;
};

// Holds the session's turn and the semaphore for a scope. Where the semaphore could not be opened,
// the work goes on without it.
class PCFSemaphoreLock {
 public:
  explicit PCFSemaphoreLock(const SemaphoreShare& share)
      : turn_(share.turn_), guard_(share.semaphore_, share.patience_) {}

 private:
  std::lock_guard<os::ForkSafeMutex> turn_;
  os::SemaphoreGuard guard_;
};

}  // namespace talvo::pcf
