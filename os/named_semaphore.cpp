#include "os/named_semaphore.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "os/semaphore_steps.h"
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

  Status apply(std::int32_t set) { return applySteps(set, std::span(steps_).first(size_)); }

  // Waits for them until the deadline, through signals.
  Status applyBy(std::int32_t set, std::chrono::steady_clock::time_point deadline) {
    return applyStepsBy(set, std::span(steps_).first(size_), deadline);
  }

 private:
  std::array<sembuf, 3 * kBits + 4> steps_{};
  std::size_t size_ = 0;
};

// One at a time: the set may be anybody's, of any size.
std::optional<std::array<int, kBits>> bitsOf(std::int32_t set) {
  std::array<int, kBits> values{};
  for (int bit = 0; bit < kBits; ++bit) {
    values[bit] = ::semctl(set, kFirstBit + bit, GETVAL);
    if (values[bit] == -1) return std::nullopt;
  }
  return values;
}

// As the steps of inEra see them.
unsigned eraOf(const std::array<int, kBits>& values) {
  unsigned era = 0;
  for (int bit = 0; bit < kBits; ++bit) era |= (values[bit] != 0 ? 1U : 0U) << bit;
  return era;
}

std::optional<unsigned> eraOf(std::int32_t set) {
  const auto values = bitsOf(set);
  if (!values) return std::nullopt;
  return eraOf(*values);
}

// Opens or creates the set and counts this process in it. Refuses a set of another shape, which
// somebody else has made.
Result<std::int32_t> joinSet(key_t key, Mode mode) {
  // The last sharer of another process may remove the set between the calls.
  while (true) {
    const int set = ::semget(key, kSemaphores, IPC_CREAT | static_cast<int>(mode & 0777));
    if (set == -1) return Status::lastError();
    semid_ds state{};
    if (::semctl(set, 0, IPC_STAT, &state) != 0) {
      const Status failure = Status::lastError();
      if (isRemovedSet(failure)) continue;
      return failure;
    }
    if (state.sem_nsems != kSemaphores) return Status(std::errc::invalid_argument);
    const Status counted = Steps().add(kCountSharer).apply(set);
    // Beyond the limit of the count, the set only stays when the others have gone.
    if (counted || counted.is(std::errc::result_out_of_range)) return set;
    if (!isRemovedSet(counted)) return counted;
  }
}

// Takes over the hold of a holder that is stuck in `era`, and answers the new era. The bits are
// written exactly, whatever somebody else has put in them.
std::optional<unsigned> takeOver(std::int32_t set, unsigned era) {
  const auto values = bitsOf(set);
  // Another waiter may have taken over a moment ago, and its hold is no stuck one.
  if (!values || eraOf(*values) != era) return std::nullopt;
  const unsigned next = (era + 1) % kEras;

  // While it is still held, and with one more hold that nobody owns, so that the stuck holder's end
  // meanwhile frees nothing. The era only moves if its bits are still as they were read.
  Steps move;
  move.add(kIfHeld).add(kPutBack).add(kPutBack);
  for (int bit = 0; bit < kBits; ++bit) {
    const auto semaphore = static_cast<unsigned short>(kFirstBit + bit);
    if ((*values)[bit] != 0) move.add({semaphore, static_cast<short>(-(*values)[bit]), IPC_NOWAIT});
    move.add({semaphore, 0, IPC_NOWAIT});
    if ((next >> bit & 1U) != 0) move.add({semaphore, +1, 0});
  }
  if (!move.apply(set)) return std::nullopt;

  // Forgets every undo entry, the stuck holder's among them, and takes its place with one of this
  // process.
  (void)::semctl(set, kHolders, SETVAL, 1);
  if (!Steps().inEra(next).add(kIfHeld).add(kHold).apply(set)) return std::nullopt;
  return next;
}

// What a takeover that did not come off waits before the next try.
constexpr std::chrono::milliseconds kRetryPause{100};
constexpr int kMostRejoins = 3;

constinit std::mutex rejoinMutex;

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

// When a waiter takes over, and when it gives up. Each new era gives its taker a patience of its
// own, but all of them end at twice the patience, since whoever may change the era could otherwise
// keep a waiter for ever; then the work goes on without the semaphore.
class Waiting {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Waiting(std::chrono::milliseconds patience) : patience_(patience) {}

  // Not before the first try failed, which mostly spares the clock.
  bool hasBegun() const { return deadline_.has_value(); }
  Clock::time_point deadline() const { return *deadline_; }

  // Begins the wait when it has not begun. True once the patience is over.
  bool isOver() {
    const auto now = Clock::now();
    if (!deadline_) {
      deadline_ = now + patience_;
      end_ = *deadline_ + patience_;
      return false;
    }
    return now >= *deadline_;
  }
  bool isSpent() const { return Clock::now() >= end_; }

  // True when the wait is spent.
  bool forNewEra() {
    (void)isOver();
    if (isSpent()) return true;
    // A takeover moves the era once in a while; an era that moves again at once is meddled with,
    // and trying again at once would only spin.
    if (newEras_++ > 0) std::this_thread::sleep_for(std::min(kRetryPause, patience_));
    deadline_ = std::min(Clock::now() + patience_, end_);
    return false;
  }

 private:
  std::chrono::milliseconds patience_;
  std::optional<Clock::time_point> deadline_;
  Clock::time_point end_{};
  int newEras_ = 0;
};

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
  const auto set = joinSet(key, mode);
  if (!set) return set.status();
  return NamedSemaphore(key, mode, *set, processId());
}

NamedSemaphore::Hold NamedSemaphore::acquire(std::chrono::milliseconds patience) const {
  std::int32_t set = set_.load(std::memory_order_relaxed);
  unsigned era = knownEra_.load(std::memory_order_relaxed);
  Waiting waiting(patience);
  int rejoins = 0;
  while (true) {
    // Mostly a single call: nobody holds it, and nothing was taken over since the last look.
    Steps hold;
    hold.inEra(era).add(waiting.hasBegun() ? kIfFree : kIfFreeNow).add(kHold);
    const Status held =
        waiting.hasBegun() ? hold.applyBy(set, waiting.deadline()) : hold.apply(set);
    if (held) break;
    if (isRemovedSet(held) && rejoins++ < kMostRejoins) {
      const auto joined = rejoin(set);
      if (!joined) return {};
      set = *joined;
      era = eraOf(set).value_or(0);
      continue;
    }
    if (!isBusy(held)) return {};  // Closed to us by whoever made it.

    const auto now = eraOf(set);
    if (!now) return {};
    if (*now != era) {
      era = *now;
      knownEra_.store(era, std::memory_order_relaxed);
      if (waiting.forNewEra()) return {};
    } else if (waiting.isOver()) {
      if (waiting.isSpent()) return {};
      // The holder has kept it for the whole patience.
      if (const auto next = takeOver(set, era)) {
        era = *next;
        knownEra_.store(era, std::memory_order_relaxed);
        break;
      }
      std::this_thread::sleep_for(kRetryPause);
    }
  }
  tellAcquired();
  return {processId(), set, era};
}

std::optional<std::int32_t> NamedSemaphore::rejoin(std::int32_t gone) const {
  // Removed under this process, which still shares it: the others join the new one too. The
  // process is counted once, whichever of its threads comes first.
  const std::lock_guard lock(rejoinMutex);
  if (const std::int32_t current = set_.load(std::memory_order_relaxed); current != gone) {
    return current;
  }
  const auto joined = joinSet(key_, mode_);
  if (!joined) return std::nullopt;
  set_.store(*joined, std::memory_order_relaxed);
  return *joined;
}

void NamedSemaphore::release(Hold& hold) const {
  // A forked child has no hold of its own, and giving back its parent's would free it twice.
  if (hold.process_ == 0 || hold.process_ != processId()) return;
  hold.process_ = 0;
  tellReleasing();
  // In a later era the hold was taken over, and this process's undo entry was forgotten with it.
  (void)Steps().inEra(hold.era_).add(kLetGo).apply(hold.set_);
}

void NamedSemaphore::unlink() const {
  if (opener_ != processId()) return;
  const std::int32_t set = set_.load(std::memory_order_relaxed);
  if (!Steps().add(kUncountSharer).apply(set)) return;

  // Holding it keeps a newcomer from being at work under it when the set goes. Only the set's
  // creator and root may remove it; for anybody else it stays.
  if (!Steps().add(kIfUnshared).add(kIfFreeNow).add(kHold).apply(set)) return;
  if (::semctl(set, 0, IPC_RMID) != 0) (void)Steps().add(kLetGo).apply(set);
}

}  // namespace talvo::os
