#include "os/named_semaphore.h"

#include <sys/sem.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "os/posix.h"
#include "os/thread.h"

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

namespace talvo::os {
namespace {

// A System V set. Semaphore 0 counts the processes that share it, and forgets those that die.
// Semaphore 1 counts the holders, 0 or 1: a hold waits for 0 and adds one with an undo entry, so
// the kernel takes it back from a holder that dies. The others are the bits of the number of
// takeovers: every hold and release asks for the number that it knows in the same step, so a
// holder whose hold was taken over frees nothing of the taker's.
constexpr unsigned short kSharers = 0;
constexpr unsigned short kHolders = 1;
constexpr unsigned short kFirstBit = 2;
constexpr int kBits = 8;
constexpr int kSemaphores = kFirstBit + kBits;
constexpr unsigned kEras = 1U << kBits;

// Keys of their own, beside those of the log files' sets, which carry a small project number in
// their top byte.
constexpr std::uint32_t kKeyTag = 0x54000000;
constexpr std::uint32_t kKeyMask = 0x00ffffff;

constexpr sembuf kCountSharer{kSharers, +1, SEM_UNDO | IPC_NOWAIT};
constexpr sembuf kUncountSharer{kSharers, -1, SEM_UNDO | IPC_NOWAIT};
constexpr sembuf kIfUnshared{kSharers, 0, IPC_NOWAIT};
constexpr sembuf kIfFree{kHolders, 0, 0};
constexpr sembuf kIfFreeNow{kHolders, 0, IPC_NOWAIT};
constexpr sembuf kHold{kHolders, +1, SEM_UNDO};
constexpr sembuf kIfHeld{kHolders, -1, IPC_NOWAIT};
constexpr sembuf kPutBack{kHolders, +1, 0};
constexpr sembuf kLetGo{kHolders, -1, SEM_UNDO | IPC_NOWAIT};

// Steps that semop does at one instant, or not at all.
class Steps {
 public:
  Steps& add(sembuf step) {
    steps_[size_++] = step;
    return *this;
  }

  // Only while the takeovers number `era`.
  Steps& inEra(unsigned era) {
    for (int bit = 0; bit < kBits; ++bit) {
      const auto semaphore = static_cast<unsigned short>(kFirstBit + bit);
      if ((era >> bit & 1U) == 0) {
        add({semaphore, 0, IPC_NOWAIT});
      } else {
        add({semaphore, -1, IPC_NOWAIT}).add({semaphore, +1, 0});
      }
    }
    return *this;
  }

  // From `era`, which the steps before have asked for, to the next.
  Steps& toNextEra(unsigned era) {
    const unsigned next = (era + 1) % kEras;
    for (int bit = 0; bit < kBits; ++bit) {
      const auto semaphore = static_cast<unsigned short>(kFirstBit + bit);
      const unsigned was = era >> bit & 1U;
      const unsigned becomes = next >> bit & 1U;
      if (was != becomes) add({semaphore, static_cast<short>(becomes == 1 ? +1 : -1), 0});
    }
    return *this;
  }

  Status apply(std::int32_t set) {
    return Status::of(uninterrupted([&] { return ::semop(set, steps_.data(), size_); }));
  }

  // Waits for them until the deadline, through signals.
  Status applyBy(std::int32_t set, std::chrono::steady_clock::time_point deadline) {
    using std::chrono::seconds;
    while (true) {
      const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                                 std::chrono::steady_clock::duration::zero());
      const timespec timeout{.tv_sec = left / seconds(1),
                             .tv_nsec = std::chrono::nanoseconds(left % seconds(1)).count()};
      if (::semtimedop(set, steps_.data(), size_, &timeout) == 0) return {};
      if (errno != EINTR) return Status::lastError();
    }
  }

 private:
  std::array<sembuf, 3 * kBits + 4> steps_{};
  std::size_t size_ = 0;
};

std::optional<unsigned> eraOf(std::int32_t set) {
  std::array<unsigned short, kSemaphores> values{};
  if (::semctl(set, 0, GETALL, values.data()) != 0) return std::nullopt;
  unsigned era = 0;
  for (int bit = 0; bit < kBits; ++bit) era |= (values[kFirstBit + bit] != 0 ? 1U : 0U) << bit;
  return era;
}

bool isBusy(Status failure) {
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
    const Status counted = Steps().add(kCountSharer).apply(set);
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
  unsigned era = knownEra_.load(std::memory_order_relaxed);
  std::optional<std::chrono::steady_clock::time_point> deadline;
  while (true) {
    // Mostly a single call: nobody holds it, and nothing was taken over since the last look.
    Steps hold;
    hold.inEra(era).add(deadline ? kIfFree : kIfFreeNow).add(kHold);
    const Status held = deadline ? hold.applyBy(set_, *deadline) : hold.apply(set_);
    if (held) break;
    if (!isBusy(held)) return {};  // Removed, or closed to us by whoever made it.

    const auto now = eraOf(set_);
    if (!now) return {};
    if (*now != era) {
      // Taken over meanwhile: the patience is for the taker now.
      era = *now;
      knownEra_.store(era, std::memory_order_relaxed);
      deadline.reset();
      continue;
    }
    if (!deadline) {
      deadline = std::chrono::steady_clock::now() + patience;
      continue;
    }
    if (std::chrono::steady_clock::now() < *deadline) continue;

    // The holder has kept it for the whole patience. Move on to the next era while it is still
    // held, forget every undo entry, so that the stuck holder's end frees nothing, and take that
    // one's place with an entry of this process.
    if (Steps().inEra(era).add(kIfHeld).add(kPutBack).toNextEra(era).apply(set_)) {
      era = (era + 1) % kEras;
      knownEra_.store(era, std::memory_order_relaxed);
      (void)::semctl(set_, kHolders, SETVAL, 1);
      if (Steps().inEra(era).add(kIfHeld).add(kHold).apply(set_)) break;
    }
    deadline.reset();
  }
  tellAcquired();
  return {processId(), era};
}

void NamedSemaphore::release(Hold& hold) const {
  // A forked child has no hold of its own, and giving back its parent's would free it twice.
  if (hold.process_ == 0 || hold.process_ != processId()) return;
  hold.process_ = 0;
  tellReleasing();
  // In a later era the hold was taken over, and this process's undo entry was forgotten with it.
  (void)Steps().inEra(hold.era_).add(kLetGo).apply(set_);
}

void NamedSemaphore::unlink() const {
  if (opener_ != processId()) return;
  if (!Steps().add(kUncountSharer).apply(set_)) return;

  // Holding it keeps a newcomer from being at work under it when the set goes. Only the set's
  // creator and root may remove it; for anybody else it stays.
  if (!Steps().add(kIfUnshared).add(kIfFreeNow).add(kHold).apply(set_)) return;
  if (::semctl(set_, 0, IPC_RMID) != 0) (void)Steps().add(kLetGo).apply(set_);
}

}  // namespace talvo::os
