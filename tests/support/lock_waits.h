// Shorter waits for the locks that every user shares, for the programs that link the library's
// objects.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "os/lock_bound.h"

namespace talvo::test {

// How long a host may still take after its wait has run out.
inline constexpr std::chrono::milliseconds kMomentAfterTheBound{500};

template <typename Work>
std::chrono::steady_clock::duration timeOf(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::steady_clock::now() - start;
}

// Sets the bound of those waits for a scope.
class ShortLockWaits {
 public:
  explicit ShortLockWaits(std::chrono::milliseconds bound) : bound_(bound) {
    os::setLockBound(bound);
  }
  ~ShortLockWaits() { os::setLockBound(former_); }

  ShortLockWaits(const ShortLockWaits&) = delete;
  ShortLockWaits& operator=(const ShortLockWaits&) = delete;

  std::chrono::milliseconds bound() const { return bound_; }

  // Runs `work`, checks that it came back within the bound, and answers what it answered.
  template <typename Work>
  auto withinBound(Work work) const {
    const auto start = std::chrono::steady_clock::now();
    auto answer = work();
    EXPECT_LT(std::chrono::steady_clock::now() - start, bound_ + kMomentAfterTheBound);
    return answer;
  }

 private:
  const std::chrono::milliseconds former_ = os::lockBound();
  const std::chrono::milliseconds bound_;
};

}  // namespace talvo::test
