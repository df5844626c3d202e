#include "os/named_semaphore.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <thread>

#include "os/fork_safe_mutex.h"
#include "os/semaphore_steps.h"
#include "os/thread.h"

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

namespace talvo::os {
namespace {

// A System V set. Semaphore 0 counts the processes that share it, and forgets those that die.
// Semaphore 1 is 0 when free; a hold waits for 0 and adds a ticket of its own with an undo entry,
// so the kernel takes it back from a holder that dies, and its release takes exactly that ticket
// away. Somebody may write into it under a hold and let another in: the first holder's release then
// finds another ticket and frees nothing. The ticket and the process that changed the semaphore
// last tell one hold from the next. The others are the bits of the number of takeovers: every hold
// and release asks for the number that it knows in the same step, so a holder whose hold was taken
// over frees nothing of the taker's.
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
constexpr sembuf kIfHeld{kHolders, -1, IPC_NOWAIT};

using Ticket = short;
// One below the greatest value, which a takeover holds it at for a moment, so that the end of the
// holder that it takes over from leaves the semaphore held.
constexpr Ticket kMostTicket = 32766;
constexpr short kGreatestValue = 32767;

sembuf holding(Ticket ticket) {
  return {kHolders, ticket, SEM_UNDO};
}

// Only from exactly `ticket`.
Steps& lettingGo(Steps& steps, Ticket ticket) {
  return steps.add({kHolders, static_cast<short>(-ticket), SEM_UNDO | IPC_NOWAIT}).add(kIfFreeNow);
}

// Each hold a ticket of its own, so that another's hold is not taken for it: two holds have the
// same ticket once in 32766 times.
Ticket nextTicket(std::int32_t process) {
  // Seeded anew in a forked child, whose tickets would otherwise be its parent's.
  constinit thread_local std::uint32_t state = 0;
  constinit thread_local std::int32_t seededIn = 0;
  if (seededIn != process) {
    seededIn = process;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    state = (static_cast<std::uint32_t>(seededIn) * 2654435761U) ^
            (static_cast<std::uint32_t>(threadId()) * 40503U) ^ static_cast<std::uint32_t>(now);
    state |= 1U;
  }
  // A step of xorshift, which never reaches 0.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return static_cast<Ticket>(state % kMostTicket + 1);
}

// Only while the takeovers number `era`.
Steps& inEra(Steps& steps, unsigned era) {
  for (int bit = 0; bit < kBits; ++bit) {
    const auto semaphore = static_cast<unsigned short>(kFirstBit + bit);
    if ((era >> bit & 1U) == 0) {
      steps.add({semaphore, 0, IPC_NOWAIT});
    } else {
      steps.add({semaphore, -1, IPC_NOWAIT}).add({semaphore, +1, 0});
    }
  }
  return steps;
}

Steps inEra(unsigned era) {
  Steps steps;
  return inEra(steps, era);
}

// What a waiter sees of the set: the bits of the era, the holder's ticket, and the process that
// changed it last, which is the holder unless somebody wrote into it.
struct Look {
  std::array<int, kBits> bits{};
  unsigned era = 0;
  int holders = 0;
  std::int32_t holder = 0;
};

// As the steps of inEra see them.
unsigned eraOf(const std::array<int, kBits>& bits) {
  unsigned era = 0;
  for (int bit = 0; bit < kBits; ++bit) era |= (bits[bit] != 0 ? 1U : 0U) << bit;
  return era;
}

// One value at a time: the set may be anybody's, of any size.
std::optional<std::array<int, kBits>> bitsOf(std::int32_t set) {
  std::array<int, kBits> bits{};
  for (int bit = 0; bit < kBits; ++bit) {
    bits[bit] = ::semctl(set, kFirstBit + bit, GETVAL);
    if (bits[bit] == -1) return std::nullopt;
  }
  return bits;
}

std::optional<unsigned> eraOf(std::int32_t set) {
  const auto bits = bitsOf(set);
  if (!bits) return std::nullopt;
  return eraOf(*bits);
}

std::optional<Look> lookAt(std::int32_t set) {
  const auto bits = bitsOf(set);
  if (!bits) return std::nullopt;
  const Look look{.bits = *bits,
                  .era = eraOf(*bits),
                  .holders = ::semctl(set, kHolders, GETVAL),
                  .holder = ::semctl(set, kHolders, GETPID)};
  if (look.holders == -1 || look.holder == -1) return std::nullopt;
  return look;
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
    const Status counted = Steps{kCountSharer}.apply(set);
    // Beyond the limit of the count, the set only stays when the others have gone.
    if (counted || counted.is(std::errc::result_out_of_range)) return set;
    if (!isRemovedSet(counted)) return counted;
  }
}

// Takes over the hold that `look` saw, and answers the new era. Whatever somebody has written into
// the set, the holder's ticket and the bits are written exactly.
std::optional<unsigned> takeOver(std::int32_t set, const Look& look, Ticket ticket) {
  const unsigned next = (look.era + 1) % kEras;

  // Only while the ticket and the bits are as they were seen, so that of several waiters one takes
  // over. The semaphore stays above what the end of the stuck holder can take back, so that nobody
  // comes in before this process holds it.
  const auto held = static_cast<short>(look.holders);
  Steps move{{kHolders, static_cast<short>(-held), IPC_NOWAIT},
             {kHolders, 0, IPC_NOWAIT},
             {kHolders, kGreatestValue, 0}};
  for (int bit = 0; bit < kBits; ++bit) {
    const auto semaphore = static_cast<unsigned short>(kFirstBit + bit);
    if (look.bits[bit] != 0) move.add({semaphore, static_cast<short>(-look.bits[bit]), IPC_NOWAIT});
    move.add({semaphore, 0, IPC_NOWAIT});
    if ((next >> bit & 1U) != 0) move.add({semaphore, +1, 0});
  }
  if (!move.apply(set)) return std::nullopt;

  // Forgets every undo entry, the stuck holder's among them, and takes its place with one of this
  // process.
  (void)::semctl(set, kHolders, SETVAL, 1);
  if (!inEra(next).add(kIfHeld).add(holding(ticket)).apply(set)) return std::nullopt;
  return next;
}

// What a takeover that did not come off waits before the next try.
constexpr std::chrono::milliseconds kRetryPause{100};
constexpr int kMostRejoins = 3;

constinit ForkSafeMutex rejoinMutex;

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

// When a waiter takes over, and when it gives up. Each hold that keeps the waiter out, told apart
// by its holder's process, its ticket and its era, has a patience of its own, counted from when the
// waiter first saw it: so a waiter queued behind others never takes over a hold that began a moment
// ago. All of them end at twice the patience, since whoever may write into the set could otherwise
// keep a waiter for ever; then the work goes on without the semaphore.
class Waiting {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Waiting(std::chrono::milliseconds patience) : patience_(patience) {}

  // Not before the first try failed, which mostly spares the clock.
  bool hasBegun() const { return begun_; }
  // When the hold in the way will have lasted the patience.
  Clock::time_point deadline() const { return deadline_; }

  // Notes the hold that `look` saw, and begins the wait at the first. True when the wait is spent.
  bool sees(const Look& look) {
    const auto now = Clock::now();
    const bool anotherHold =
        !begun_ || look.holder != holder_ || look.holders != ticket_ || look.era != era_;
    if (!begun_) {
      begun_ = true;
      end_ = now + 2 * patience_;
    } else if (look.era != era_ && newEras_++ > 0) {
      // A takeover moves the era once in a while; an era that moves again at once is written by
      // somebody else, and trying again at once would only spin.
      std::this_thread::sleep_for(std::min(kRetryPause, patience_));
    }
    if (anotherHold) {
      holder_ = look.holder;
      ticket_ = look.holders;
      era_ = look.era;
      deadline_ = std::min(now + patience_, end_);
    }
    return Clock::now() >= end_;
  }

  bool isOver() const { return Clock::now() >= deadline_; }

 private:
  std::chrono::milliseconds patience_;
  bool begun_ = false;
  Clock::time_point end_{};
  Clock::time_point deadline_{};
  std::int32_t holder_ = 0;
  int ticket_ = 0;
  unsigned era_ = 0;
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
  NamedSemaphore semaphore(key, mode, *set, processId());
  // So that the first hold takes one call too, after takeovers.
  semaphore.knownEra_.store(eraOf(*set).value_or(0), std::memory_order_relaxed);
  return semaphore;
}

NamedSemaphore::Hold NamedSemaphore::acquire(std::chrono::milliseconds patience) const {
  std::int32_t set = set_.load(std::memory_order_relaxed);
  unsigned era = knownEra_.load(std::memory_order_relaxed);
  const std::int32_t process = processId();
  Ticket ticket = nextTicket(process);
  Waiting waiting(patience);
  int rejoins = 0;
  while (true) {
    // Mostly a single call: nobody holds it, and nothing was taken over since the last look.
    Steps hold = inEra(era);
    hold.add(waiting.hasBegun() ? kIfFree : kIfFreeNow).add(holding(ticket));
    const Status held =
        waiting.hasBegun() ? hold.applyBy(set, waiting.deadline()) : hold.apply(set);
    if (held) break;
    // Another user's write can leave this process an undo entry that a large ticket would carry
    // out of range; one of 1 always fits.
    if (held.is(std::errc::result_out_of_range) && ticket != 1) {
      ticket = 1;
      continue;
    }
    if (isRemovedSet(held) && rejoins++ < kMostRejoins) {
      const auto joined = rejoin(set);
      if (!joined) return {};
      set = *joined;
      era = eraOf(set).value_or(0);
      continue;
    }
    if (!isBusy(held)) return {};  // Closed to us by whoever made it.

    const auto look = lookAt(set);
    if (!look) return {};
    if (look->era != era) {
      era = look->era;
      knownEra_.store(era, std::memory_order_relaxed);
    }
    if (waiting.sees(*look)) return {};
    // Given back since, or not held for the patience yet. A count left by a process that has ended
    // is waited for as well: undo entries that somebody made wrong by writing into the count while
    // others held it can make it so even while a holder is at work.
    if (look->holders == 0 || !waiting.isOver()) continue;
    if (const auto next = takeOver(set, *look, ticket)) {
      era = *next;
      knownEra_.store(era, std::memory_order_relaxed);
      break;
    }
    std::this_thread::sleep_for(std::min(kRetryPause, patience));
  }
  tellAcquired();
  return {process, set, era, ticket};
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
  Steps letGo = inEra(hold.era_);
  if (!isBusy(lettingGo(letGo, hold.ticket_).apply(hold.set_))) return;

  // Not its ticket in its own era: somebody wrote into the semaphore under this hold, and this
  // process's undo entry may no longer match anything. Where it is free, holding it once more and
  // setting it forgets every entry. Where another holds it, this process cancels its own entry,
  // which can at worst leave the semaphore held for nobody as it ends, until a takeover.
  if (inEra(hold.era_).add(kIfFreeNow).add(holding(1)).apply(hold.set_)) {
    (void)::semctl(hold.set_, kHolders, SETVAL, 1);
    (void)inEra(hold.era_).add(kIfHeld).add(holding(1)).apply(hold.set_);
    Steps free = inEra(hold.era_);
    (void)lettingGo(free, 1).apply(hold.set_);
    return;
  }
  (void)inEra(hold.era_)
      .add({kHolders, hold.ticket_, IPC_NOWAIT})
      .add({kHolders, static_cast<short>(-hold.ticket_), SEM_UNDO | IPC_NOWAIT})
      .apply(hold.set_);
}

void NamedSemaphore::unlink() const {
  if (opener_ != processId()) return;
  Steps letGo;
  (void)leaveSet(set_.load(std::memory_order_relaxed), {kUncountSharer},
                 {kIfUnshared, kIfFreeNow, holding(1)}, lettingGo(letGo, 1));
}

}  // namespace talvo::os
