#include "os/semaphore_steps.h"

#include <algorithm>

#include "os/posix.h"

namespace talvo::os {

Status applySteps(std::int32_t set, std::span<sembuf> steps) {
  return Status::of(uninterrupted([&] { return ::semop(set, steps.data(), steps.size()); }));
}

Status applyStepsBy(std::int32_t set, std::span<sembuf> steps,
                    std::chrono::steady_clock::time_point end) {
  using std::chrono::seconds;
  while (true) {
    // The time is counted anew after a signal, so that the wait does not outlast `end`.
    const auto left =
        std::max<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now(), {});
    const auto whole = std::chrono::floor<seconds>(left);
    const timespec timeout = {.tv_sec = whole.count(), .tv_nsec = (left - whole).count()};
    if (::semtimedop(set, steps.data(), steps.size(), &timeout) == 0) return {};
    if (errno != EINTR) return Status::lastError();
  }
}

bool isRemovedSet(Status failure) {
  return failure.is(std::errc::identifier_removed) || failure.is(std::errc::invalid_argument);
}

}  // namespace talvo::os
