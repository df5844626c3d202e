// The calls on System V semaphore sets that the sets of os/ share. Nothing outside that folder
// includes this, but its tests.
#pragma once

#include <sys/sem.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "os/status.h"

namespace talvo::os {

// Steps on the semaphores of one set, which the system does at one instant or not at all. A step
// that may wait does so through signals; one of IPC_NOWAIT that cannot be done fails them all with
// resource_unavailable_try_again.
class Steps {
 public:
  // As many as the longest sequence of os/ needs, which is a claim of a named semaphore (27); each
  // sequence states at its making that it fits.
  static constexpr std::size_t kCapacity = 32;

  Steps() = default;
  Steps(std::initializer_list<sembuf> steps) {
    for (const sembuf& step : steps) add(step);
  }

  // Past the capacity nothing is written, and the steps are refused as a whole when applied.
  Steps& add(sembuf step) {
    if (size_ < kCapacity) steps_[size_] = step;
    if (size_ <= kCapacity) ++size_;
    return *this;
  }

  // Both fail with argument_list_too_long, and do nothing, where more steps were added than fit.
  Status apply(std::int32_t set) const;
  // Waits for them until `end` at most, and then fails as a step of IPC_NOWAIT does.
  Status applyBy(std::int32_t set, std::chrono::steady_clock::time_point end) const;

 private:
  bool isWhole() const { return size_ <= kCapacity; }

  // Left unset: only the first `size_` are read.
  std::array<sembuf, kCapacity> steps_;
  // kCapacity + 1 once a step was refused.
  std::size_t size_ = 0;
};

bool isBusy(Status failure);

// Whether an operation failed because its set has been removed.
bool isRemovedSet(Status failure);

// Uncounts the caller, and removes the set when that leaves nobody counted. The set is removed
// while the caller holds it, so that no newcomer is at work under it when it goes; where it may not
// be removed, which only its creator and root may do, the hold is given back.
Status leaveSet(std::int32_t set, const Steps& uncount, const Steps& holdIfUnused,
                const Steps& giveBack);

}  // namespace talvo::os
