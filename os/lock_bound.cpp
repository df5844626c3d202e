#include "os/lock_bound.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace talvo::os {
namespace {

std::atomic<std::chrono::milliseconds::rep> current{std::chrono::milliseconds(kLockBound).count()};

// The deadline of the calling thread's outermost scope; none outside of one.
constinit thread_local std::optional<std::chrono::steady_clock::time_point> scopeEnd;

}  // namespace

std::chrono::milliseconds lockBound() {
  return std::chrono::milliseconds(current.load(std::memory_order_relaxed));
}

void setLockBound(std::chrono::milliseconds bound) {
  current.store(bound.count(), std::memory_order_relaxed);
}

LockWaitScope::LockWaitScope() : outermost_(!scopeEnd) {
  if (outermost_) scopeEnd = std::chrono::steady_clock::now() + lockBound();
}

LockWaitScope::~LockWaitScope() {
  if (outermost_) scopeEnd.reset();
}

std::chrono::steady_clock::time_point lockWaitEnd() {
  const auto end = std::chrono::steady_clock::now() + lockBound();
  return scopeEnd ? std::min(end, *scopeEnd) : end;
}

}  // namespace talvo::os
