#include "os/lock_bound.h"

#include <atomic>

namespace talvo::os {
namespace {

std::atomic<std::chrono::milliseconds::rep> bound{std::chrono::milliseconds(kLockBound).count()};

}  // namespace

std::chrono::milliseconds lockBound() {
  return std::chrono::milliseconds(bound.load(std::memory_order_relaxed));
}

void setLockBound(std::chrono::milliseconds value) {
  bound.store(value.count(), std::memory_order_relaxed);
}

}  // namespace talvo::os
