// The calls on System V semaphore sets that the sets of os/ share. Nothing outside that folder
// includes this.
#pragma once

#include <sys/sem.h>

#include <chrono>
#include <cstdint>
#include <span>

#include "os/status.h"

namespace talvo::os {

// Does all of the steps at one instant, or none, through signals.
Status applySteps(std::int32_t set, std::span<sembuf> steps);

// The same, waiting for them until `end` at most, through signals; then it fails with
// resource_unavailable_try_again, as a step that may not wait does.
Status applyStepsBy(std::int32_t set, std::span<sembuf> steps,
                    std::chrono::steady_clock::time_point end);

// Whether an operation failed because its set has been removed.
bool isRemovedSet(Status failure);

}  // namespace talvo::os
