#include "os/lock_bound.h"

#include <atomic>

namespace talvo::os {
namespace {

std::atomic<std::chrono::milliseconds::rep> current{std::chrono::milliseconds(kLockBound).count()};

}  // namespace

std::chrono::milliseconds lockBound() {
  return std::chrono::milliseconds(current.load(std::memory_order_relaxed));
}

void setLockBound(std::chrono::milliseconds bound) {
  current.store(bound.count(), std::memory_order_relaxed);
}

}  // namespace talvo::os
