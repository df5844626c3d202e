#include "os/named_semaphore.h"

#include <sys/sem.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "os/posix.h"
#include "os/thread.h"

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

namespace talvo::os {
namespace {

// A System V set. Semaphore 0 counts the processes that share it, and forgets those that die.
// Semaphore 1 counts the holders, 0 or 1: a hold waits for 0 and adds one with an undo entry, so
// the kernel takes it back from a holder that dies, and no adjustment can ever raise it. Semaphore
// 2 counts takeovers, so that a holder whose hold was taken over knows not to free the taker's.
constexpr unsigned short kSharers = 0;
constexpr unsigned short kHolders = 1;
constexpr unsigned short kTakeovers = 2;
constexpr int kSemaphores = 3;

// Keys of their own, beside those of the log files' sets, which carry a small project number in
// their top byte.
constexpr std::uint32_t kKeyTag = 0x54000000;
constexpr std::uint32_t kKeyMask = 0x00ffffff;

// From here the takeover count starts again from 0, well below the most that a semaphore holds.
constexpr int kMostTakeovers = 30000;

constexpr sembuf kCountSharer{kSharers, +1, SEM_UNDO | IPC_NOWAIT};
constexpr sembuf kUncountSharer{kSharers, -1, SEM_UNDO | IPC_NOWAIT};
constexpr sembuf kIfUnshared{kSharers, 0, IPC_NOWAIT};
constexpr sembuf kIfFree{kHolders, 0, 0};
constexpr sembuf kIfFreeNow{kHolders, 0, IPC_NOWAIT};
constexpr sembuf kHold{kHolders, +1, SEM_UNDO};
constexpr sembuf kIfHeld{kHolders, -1, IPC_NOWAIT};
constexpr sembuf kPutBack{kHolders, +1, 0};
constexpr sembuf kLetGo{kHolders, -1, SEM_UNDO | IPC_NOWAIT};
constexpr sembuf kForgetHold{kHolders, -1, SEM_UNDO};
constexpr sembuf kCountTakeover{kTakeovers, +1, IPC_NOWAIT};

// Does all of the steps at one instant, or none.
template <std::size_t count>
Status apply(std::int32_t set, std::array<sembuf, count> steps) {
  return Status::of(uninterrupted([&] { return ::semop(set, steps.data(), steps.size()); }));
}

// Waits for the steps until the deadline, through signals.
template <std::size_t count>
Status applyBy(std::int32_t set, std::array<sembuf, count> steps,
               std::chrono::steady_clock::time_point deadline) {
  using std::chrono::seconds;
  while (true) {
    const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                               std::chrono::steady_clock::duration::zero());
    const timespec timeout{.tv_sec = left / seconds(1),
                           .tv_nsec = std::chrono::nanoseconds(left % seconds(1)).count()};
    if (::semtimedop(set, steps.data(), steps.size(), &timeout) == 0) return {};
    if (errno != EINTR) return Status::lastError();
  }
}

// What "at least `count`" looks like to semop: taking that many succeeds, and putting them back.
std::array<sembuf, 2> atLeast(unsigned short semaphore, int count) {
  return {sembuf{semaphore, static_cast<short>(-count), IPC_NOWAIT},
          sembuf{semaphore, static_cast<short>(count), 0}};
}

bool isTimeout(Status failure) {
  return failure.is(std::errc::resource_unavailable_try_again);
}

#ifdef __SANITIZE_THREAD__
// ThreadSanitizer knows no System V call, so it is told where one thread hands over to the next.
char handover;
#endif

void tellAcquired() {
#ifdef __SANITIZE_THREAD__
  __tsan_acquire(&handover);
#endif
}

void tellReleasing() {
#ifdef __SANITIZE_THREAD__
  __tsan_release(&handover);
#endif
}

}  // namespace

std::int32_t NamedSemaphore::keyOf(const std::string& name) {
  // Any hash that spreads names serves, as long as it never changes: every version shares the set.
  std::uint32_t hash = 2166136261U;
  for (const char c : name) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  }
  return static_cast<std::int32_t>(kKeyTag | (hash & kKeyMask));
}

Result<NamedSemaphore> NamedSemaphore::open(const std::string& name, Mode mode) {
  const key_t key = keyOf(name);
  // The last sharer of another process may remove the set between the two calls.
  while (true) {
    const int set = ::semget(key, kSemaphores, IPC_CREAT | static_cast<int>(mode & 0777));
    if (set == -1) return Status::lastError();
    const Status counted = apply(set, std::array{kCountSharer});
    // Beyond the limit of the count, the set only stays when the others have gone.
    if (counted || counted.is(std::errc::result_out_of_range)) {
      return NamedSemaphore(set, processId());
    }
    if (!counted.is(std::errc::identifier_removed) && !counted.is(std::errc::invalid_argument)) {
      return counted;
    }
  }
}

NamedSemaphore::Hold NamedSemaphore::acquire(std::chrono::milliseconds patience) const {
  while (true) {
    const Status held =
        applyBy(set_, std::array{kIfFree, kHold}, std::chrono::steady_clock::now() + patience);
    if (!held && !isTimeout(held)) return {};  // Removed, or closed to us by whoever made it.
    if (!held) {
      // The holder has kept it for the whole patience. Hold it beside that one, and count the
      // takeover so that the first holder does not free it under us.
      if (::semctl(set_, kTakeovers, GETVAL) >= kMostTakeovers) {
        (void)::semctl(set_, kTakeovers, SETVAL, 0);
      }
      const Status taken = apply(set_, std::array{kCountTakeover, kIfHeld, kHold});
      if (isTimeout(taken)) continue;  // It was let go just now.
      if (!taken) return {};
    }
    const int takeovers = ::semctl(set_, kTakeovers, GETVAL);
    tellAcquired();
    return {processId(), takeovers == -1 ? 0 : takeovers};
  }
}

void NamedSemaphore::release(Hold& hold) const {
  // A forked child has no hold of its own, and giving back its parent's would free it twice.
  if (hold.process_ == 0 || hold.process_ != processId()) return;
  hold.process_ = 0;
  tellReleasing();

  // Taken over since: the taker holds it now, and only this process's undo entry goes.
  const auto [more, putBack] = atLeast(kTakeovers, hold.takeovers_ + 1);
  if (apply(set_, std::array{more, putBack, kPutBack, kForgetHold})) return;
  // Somebody freed it under us; the undo entry still has to go, or the exit would free it again.
  if (isTimeout(apply(set_, std::array{kLetGo}))) {
    (void)apply(set_, std::array{kPutBack, kForgetHold});
  }
}

void NamedSemaphore::unlink() const {
  if (opener_ != processId()) return;
  if (!apply(set_, std::array{kUncountSharer})) return;

  // Holding it keeps a newcomer from being at work under it when the set goes. Only the set's
  // creator and root may remove it; for anybody else it stays.
  if (!apply(set_, std::array{kIfUnshared, kIfFreeNow, kHold})) return;
  if (::semctl(set_, 0, IPC_RMID) != 0) (void)apply(set_, std::array{kLetGo});
}

}  // namespace talvo::os
