/*
 * Runs sequences of semaphore operations and reports failures as a Status. Both ways of applying
 * one refuse an overfull sequence first and retry after a signal. Leaving a set chains up to three
 * sequences around its removal.
 */
#include "os/semaphore_steps.h"

#include <algorithm>

#include "os/posix.h"

namespace talvo::os {

namespace {

// The system only reads the steps, whatever its declaration says.
sembuf* forTheSystem(const sembuf* steps) {
  return const_cast<sembuf*>(steps);
}

}  // namespace

Status Steps::apply(std::int32_t set) const {
  if (!isWhole()) return Status(std::errc::argument_list_too_long);
  return Status::of(
      uninterrupted([&] { return ::semop(set, forTheSystem(steps_.data()), size_); }));
}

Status Steps::applyBy(std::int32_t set, std::chrono::steady_clock::time_point end) const {
  using std::chrono::seconds;
  if (!isWhole()) return Status(std::errc::argument_list_too_long);
  while (true) {
    // The time is counted anew after a signal, so that the wait does not outlast `end`.
    const auto left =
        std::max<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now(), {});
    // With 2.5 s left, tv_sec is 2 and tv_nsec 500000000. A past end gives zero, so the steps are
    // still tried once.
    const auto whole = std::chrono::floor<seconds>(left);
    const timespec timeout = {.tv_sec = whole.count(), .tv_nsec = (left - whole).count()};
    if (::semtimedop(set, forTheSystem(steps_.data()), size_, &timeout) == 0) return {};
    if (errno != EINTR) return Status::lastError();
  }
}

bool isBusy(Status failure) {
  return failure.is(std::errc::resource_unavailable_try_again);
}

bool isRemovedSet(Status failure) {
  // A waiter woken by the removal gets the first; a call made after it gets the second.
  return failure.is(std::errc::identifier_removed) || failure.is(std::errc::invalid_argument);
}

Status leaveSet(std::int32_t set, const Steps& uncount, const Steps& holdIfUnused,
                const Steps& giveBack) {
  if (const Status uncounted = uncount.apply(set); !uncounted) return uncounted;
  // A failure here, as when others are still counted, is no error: the caller is already
  // uncounted.
  if (!holdIfUnused.apply(set)) return {};
  const Status removed = Status::of(::semctl(set, 0, IPC_RMID));
  if (!removed) (void)giveBack.apply(set);
  return removed;
}

}  // namespace talvo::os
