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

// The set, which every version shares, and the rules that keep one holder at a time in it; the
// documents point here rather than say them again. Ten semaphores under the key of keyOf, made
// with the mode that the caller gives (the library's stores give 0777); a set of another size
// under that key is not used.
// - Semaphore 0 counts the processes that share it, with an undo entry, so the dead are forgotten.
//   The last to leave removes the set where it may, as its maker or root; a process that finds
//   the set removed joins a new one.
// - Semaphore 1 is 0 when free, and holds the ticket of whoever holds it, 1 to kMostTicket (16383).
// - Semaphores 2 to 9 are the bits of the era, lowest first: a number modulo 256 that every claim
//   moves on, and that every hold and release asks for in the same step.
// Anybody may write into any of them. Whatever they write, these hold:
// 1. A hold adds a ticket of its own, 1 to kMostTicket, with an undo entry, in one step that asks
//    for the value 0 and for the era that the holder knows; so the kernel takes the ticket back
//    from a holder that dies. A release takes away exactly that ticket in that era, and only from
//    exactly that value, so a holder whose hold was taken over or written into frees nothing of
//    another's.
// 2. A value above kMostTicket is nobody's hold. It is claimed, to be taken over or set free, in
//    one step that asks for the value and the era as they were seen and moves the era on: of all
//    who claim what they saw, one comes off, and nobody else can claim that claim before it has
//    lasted a patience. A claim stands at kClaimed or above, which the end of a holder, taking its
//    ticket away, cannot take down to 0.
// 3. The one write that asks for nothing, a SETVAL, follows only a state that a step of this
//    process's own just proved, a claim or its own hold, and writes that value again: it forgets
//    every undo entry, the stuck holder's and any that somebody made to match no hold. The step
//    after it asks for the era of that state, takes the value away, and holds with the ticket or
//    leaves the semaphore free. Nobody else moves past a claim before it has lasted a patience; a
//    claimer stopped that long before its SETVAL leaves only a claim, which is nobody's hold.
// 4. A taker claims with kClaimed plus its ticket, so that a waiter who sees the claim and then the
//    ticket in the same era knows them for one hold. Waiters tell holds apart by value and era, and
//    give each a patience of its own, counted from when they first saw it; not by the process that
//    changed the value last, since a release that leaves the value as it was changes that too.
// 5. No process keeps an undo entry that matches no hold of its own, or the kernel would take it
//    from whatever hold is current when the process ends. Where a release that was written into
//    cannot tell its own entry from another hold's of its process, the process's next hold, or its
//    leaving the set, makes sure with a SETVAL under its own hold.
// 6. A release that finds the semaphore free, or above every ticket in its own era, claims it with
//    kClaimed (16384) and leaves it free; one that finds another value takes back only its own
//    entry. A waiter gives up after twice the patience, and the work goes on without the semaphore.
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

using Ticket = short;
constexpr short kGreatestValue = 32767;
// At most half the greatest value: two tickets always fit in the semaphore together.
constexpr Ticket kMostTicket = kGreatestValue / 2;
// A claim that sets the semaphore free; a taker's adds its ticket. Above every ticket, and still
// above 0 once the end of a holder took its ticket away.
constexpr short kClaimed = kMostTicket + 1;
static_assert(kClaimed + kMostTicket <= kGreatestValue);

short claimOf(Ticket ticket) {
  return static_cast<short>(kClaimed + ticket);
}

// The ticket that a claim of `value` settles to where it is a taker's, else 0, which no hold has.
Ticket settlementOf(int value) {
  if (value <= kClaimed || value > kGreatestValue) return 0;
  return static_cast<Ticket>(value - kClaimed);
}

constexpr sembuf kCountSharer{kSharers, +1, SEM_UNDO | IPC_NOWAIT};
constexpr sembuf kUncountSharer{kSharers, -1, SEM_UNDO | IPC_NOWAIT};
constexpr sembuf kIfUnshared{kSharers, 0, IPC_NOWAIT};
constexpr sembuf kIfFree{kHolders, 0, 0};
constexpr sembuf kIfFreeNow{kHolders, 0, IPC_NOWAIT};

sembuf holding(Ticket ticket) {
  return {kHolders, ticket, SEM_UNDO};
}

sembuf lessening(short value, short flags = 0) {
  return {kHolders, static_cast<short>(-value), static_cast<short>(flags | IPC_NOWAIT)};
}

// Only from exactly `ticket`, and back to free.
Steps& lettingGo(Steps& steps, Ticket ticket) {
  return steps.add(lessening(ticket, SEM_UNDO)).add(kIfFreeNow);
}

// Only while the takeovers number `era`.
Steps inEra(unsigned era) {
  Steps steps;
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

// The longest sequences: a claim, with up to three steps for each bit, and a hold, a release or a
// settling in an era, with two for each bit and two more.
static_assert(3 + 3 * kBits <= Steps::kCapacity);
static_assert(2 * kBits + 2 <= Steps::kCapacity);

// Each hold a ticket of its own, so that another's hold is not taken for it: two holds have the
// same ticket once in kMostTicket times.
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

// What is seen of the set: the era and the value, which together tell one hold from the next. Not
// the process that changed semaphore 1 last, since a release that leaves the value as it was
// changes that too, and is no new hold.
struct Look {
  std::array<int, kBits> bits{};
  unsigned era = 0;  // As the steps of inEra see the bits.
  int value = 0;     // Of semaphore 1: the holder's ticket, unless somebody wrote into it.
};

// One value at a time: the set may be anybody's, of any size.
std::optional<std::array<int, kBits>> bitsOf(std::int32_t set) {
  std::array<int, kBits> bits{};
  for (int bit = 0; bit < kBits; ++bit) {
    bits[bit] = ::semctl(set, kFirstBit + bit, GETVAL);
    if (bits[bit] == -1) return std::nullopt;
  }
  return bits;
}

unsigned eraOf(const std::array<int, kBits>& bits) {
  unsigned era = 0;
  for (int bit = 0; bit < kBits; ++bit) era |= (bits[bit] != 0 ? 1U : 0U) << bit;
  return era;
}

std::optional<unsigned> eraOf(std::int32_t set) {
  const auto bits = bitsOf(set);
  if (!bits) return std::nullopt;
  return eraOf(*bits);
}

std::optional<Look> lookAt(std::int32_t set) {
  const auto bits = bitsOf(set);
  if (!bits) return std::nullopt;
  const Look look{.bits = *bits, .era = eraOf(*bits), .value = ::semctl(set, kHolders, GETVAL)};
  if (look.value == -1) return std::nullopt;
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

// Claims the semaphore with `claimed`, if it still stands as `seen`, and moves the era on to `era`,
// whatever somebody has written into the bits. Of several that claim what they saw, one comes off.
bool claim(std::int32_t set, const Look& seen, unsigned era, short claimed) {
  Steps move{lessening(static_cast<short>(seen.value)), kIfFreeNow, {kHolders, claimed, 0}};
  for (int bit = 0; bit < kBits; ++bit) {
    const auto semaphore = static_cast<unsigned short>(kFirstBit + bit);
    if (seen.bits[bit] != 0) move.add({semaphore, static_cast<short>(-seen.bits[bit]), IPC_NOWAIT});
    move.add({semaphore, 0, IPC_NOWAIT});
    if ((era >> bit & 1U) != 0) move.add({semaphore, +1, 0});
  }
  return static_cast<bool>(move.apply(set));
}

constinit std::atomic<void (*)()> probeBeforeSetValue = nullptr;

// Forgets every undo entry of the semaphore, whoever made them. The caller holds it at `value`
// already, by a claim or by its own ticket; in `era` only, it is then taken down from there and
// held with `ticket` and an entry of this process's alone, or, without a ticket, left free.
bool settle(std::int32_t set, unsigned era, short value, std::optional<Ticket> ticket) {
  if (const auto probe = probeBeforeSetValue.load(std::memory_order_relaxed)) probe();
  (void)::semctl(set, kHolders, SETVAL, value);
  Steps steps = inEra(era);
  steps.add(lessening(value));
  if (ticket) steps.add(holding(*ticket));
  return static_cast<bool>(steps.apply(set));
}

// Takes over the hold that `seen` saw, and answers the new era.
std::optional<unsigned> takeOver(std::int32_t set, const Look& seen, Ticket ticket) {
  const unsigned next = (seen.era + 1) % kEras;
  const short claimed = claimOf(ticket);
  if (!claim(set, seen, next, claimed) || !settle(set, next, claimed, ticket)) return std::nullopt;
  return next;
}

// Takes this process's undo entry for `ticket` back if it is still there, and leaves the value at
// `seen`, for another holder may be at work. The kernel keeps an entry between -32768 and 32767 and
// refuses a step that would take it out: raised by the ticket and then by the greatest value, the
// entry stays in only where the ticket had lowered it. Fails with result_out_of_range, having done
// nothing, where no such entry is left, and as a step of IPC_NOWAIT where the value moved.
Status cancelEntry(std::int32_t set, short seen, Ticket ticket) {
  Steps steps{lessening(seen), kIfFreeNow};
  // The entry raised by the ticket, which is the cancel,
  steps.add({kHolders, ticket, IPC_NOWAIT}).add(lessening(ticket, SEM_UNDO));
  // then by the greatest value, which is the check, and lowered back.
  steps.add({kHolders, kGreatestValue, IPC_NOWAIT}).add(lessening(kGreatestValue, SEM_UNDO));
  steps.add({kHolders, kGreatestValue, SEM_UNDO | IPC_NOWAIT}).add(lessening(kGreatestValue));
  return steps.add({kHolders, seen, IPC_NOWAIT}).apply(set);
}

// Takes back an entry for `ticket` without knowing whether it is still there. Where it is not, the
// process's end leaves the semaphore held for nobody, which costs a waiter one patience, but never
// frees another's hold. One of the orders always fits, since two tickets do.
void cancelEntryBlindly(std::int32_t set, Ticket ticket) {
  const sembuf untaken = lessening(ticket, SEM_UNDO);
  const sembuf given{kHolders, ticket, IPC_NOWAIT};
  if (!Steps{untaken, given}.apply(set)) (void)Steps{given, untaken}.apply(set);
}

// The holds that this process has at a time, by set. Its threads share one undo entry for each
// semaphore, so what the entry tells of one hold is sure only where the process has no other. Sets
// that share a slot only make the process unsure more often.
class LiveHolds {
 public:
  void add(std::int32_t set) { (void)change(set, true); }
  // Answers how many stay.
  std::uint32_t remove(std::int32_t set) { return change(set, false); }

 private:
  // The process in the upper half, so that a forked child, which has none of these holds, counts
  // from 0.
  std::uint32_t change(std::int32_t set, bool adding) {
    const auto self = static_cast<std::uint32_t>(processId());
    std::atomic<std::uint64_t>& slot = slots_[static_cast<std::uint32_t>(set) % slots_.size()];
    std::uint64_t seen = slot.load(std::memory_order_relaxed);
    std::uint32_t count = 0;
    do {
      const std::uint32_t before = seen >> 32 == self ? static_cast<std::uint32_t>(seen) : 0;
      count = adding ? before + 1 : before - 1;
    } while (!slot.compare_exchange_weak(seen, std::uint64_t{self} << 32 | count,
                                         std::memory_order_relaxed));
    return count;
  }

  std::array<std::atomic<std::uint64_t>, 16> slots_{};
};

constinit LiveHolds liveHolds;

// What a takeover that did not come off waits before the next try.
constexpr std::chrono::milliseconds kRetryPause{100};
constexpr int kMostRejoins = 3;
// Tries of a release whose semaphore changes under it while it puts things right.
constexpr int kMostRepairs = 3;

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
// by its ticket and its era, has a patience of its own, counted from when the waiter first saw it:
// so a waiter queued behind others never takes over a hold that began a moment ago. All of them end
// at twice the patience, since whoever may write into the set could otherwise keep a waiter for
// ever; then the work goes on without the semaphore.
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
    // A taker's claim and then its ticket, in the era of the claim, are one hold.
    const bool settled = look.era == era_ && settlement_ != 0 && look.value == settlement_;
    const bool anotherHold = !begun_ || look.era != era_ || (look.value != value_ && !settled);
    if (!begun_) {
      begun_ = true;
      end_ = now + 2 * patience_;
    } else if (look.era != era_ && newEras_++ > 0) {
      // A takeover moves the era once in a while; an era that moves again at once is written by
      // somebody else, and trying again at once would only spin.
      std::this_thread::sleep_for(std::min(kRetryPause, patience_));
    }
    if (anotherHold) deadline_ = std::min(now + patience_, end_);
    settlement_ = settlementOf(look.value);
    value_ = look.value;
    era_ = look.era;
    return Clock::now() >= end_;
  }

  bool isOver() const { return Clock::now() >= deadline_; }

 private:
  std::chrono::milliseconds patience_;
  bool begun_ = false;
  Clock::time_point end_{};
  Clock::time_point deadline_{};
  int value_ = 0;
  unsigned era_ = 0;
  // The ticket that the claim in `value_` settles to, if it is a taker's.
  Ticket settlement_ = 0;
  int newEras_ = 0;
};

// What a release finds that could not give its hold back at once, from a look just taken.
enum class Found {
  // The set was removed, and the entries with it.
  gone,
  // Closed to our looks, but not to our steps, by whoever may change its mode.
  shutOut,
  // Its own ticket again in its own era: the value moved back under the first try.
  ownHold,
  // Free, or above every ticket in its own era, where no taker's claim stands.
  nobodys,
  // Perhaps another's hold, or the claim of a taker or of another release.
  anothers,
};

Found whatIsFound(const std::optional<Look>& look, unsigned era, Ticket ticket) {
  if (!look) return isRemovedSet(Status::lastError()) ? Found::gone : Found::shutOut;
  const bool ownEra = look->era == era;
  if (ownEra && look->value == ticket) return Found::ownHold;
  if (look->value == 0 || (ownEra && look->value > kMostTicket)) return Found::nobodys;
  return Found::anothers;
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
    if (held) {
      if (unsure_.exchange(false, std::memory_order_relaxed)) makeSure(set, era, ticket);
      break;
    }
    // Entries that this process could not take back, from two holds of its threads, can carry a
    // large ticket out of range; one of 1 always fits beside them.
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
    if (look->era != era) knownEra_.store(era = look->era, std::memory_order_relaxed);
    if (waiting.sees(*look)) return {};
    // Given back since, or not held for the patience yet. A value that nobody holds any more is
    // waited for as well: only a takeover can tell it from a holder at work.
    if (look->value == 0 || !waiting.isOver()) continue;
    if (const auto next = takeOver(set, *look, ticket)) {
      era = *next;
      knownEra_.store(era, std::memory_order_relaxed);
      unsure_.store(false, std::memory_order_relaxed);  // Every entry was forgotten.
      break;
    }
    std::this_thread::sleep_for(std::min(kRetryPause, patience));
  }
  liveHolds.add(set);
  tellAcquired();
  return {process, set, era, ticket};
}

void NamedSemaphore::makeSure(std::int32_t set, unsigned era, Ticket ticket) const {
  // Held at `ticket` in `era`: the only entry that may stay is the one just made.
  if (!settle(set, era, ticket, ticket)) unsure_.store(true, std::memory_order_relaxed);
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
  const bool alone = liveHolds.remove(hold.set_) == 0;
  tellReleasing();
  Steps letGo = inEra(hold.era_);
  if (!isBusy(lettingGo(letGo, hold.ticket_).apply(hold.set_))) return;
  for (int repair = 0; repair < kMostRepairs; ++repair) {
    if (putRight(hold, alone)) return;
  }
  // The value kept moving under the repair: better a semaphore held for nobody than another's
  // hold freed, and the next hold makes sure.
  cancelEntryBlindly(hold.set_, hold.ticket_);
  unsure_.store(true, std::memory_order_relaxed);
}

bool NamedSemaphore::putRight(const Hold& hold, bool alone) const {
  // Not its ticket in its own era. Either the hold was taken over, and the taker's SETVAL forgot
  // this process's entry, or somebody wrote into the set, and the entry may still be there.
  const auto look = lookAt(hold.set_);
  const Found found = whatIsFound(look, hold.era_, hold.ticket_);
  switch (found) {
    case Found::gone:
      return true;
    case Found::shutOut:
      cancelEntryBlindly(hold.set_, hold.ticket_);
      unsure_.store(true, std::memory_order_relaxed);
      return true;
    case Found::ownHold: {
      Steps letGo = inEra(hold.era_);
      return !isBusy(lettingGo(letGo, hold.ticket_).apply(hold.set_));
    }
    case Found::nobodys: {
      // Claimed in the next era and set free, which forgets every entry, this one among them. Of
      // two releases that find it so at once, one claims it; the other finds a claim in an era not
      // its own, which it leaves alone. One stopped for a patience before its SETVAL leaves a
      // claim behind, which is nobody's hold.
      const unsigned next = (look->era + 1) % kEras;
      if (!claim(hold.set_, *look, next, kClaimed)) return false;
      (void)settle(hold.set_, next, kClaimed, std::nullopt);
      knownEra_.store(next, std::memory_order_relaxed);
      return true;
    }
    case Found::anothers:
      // Which must stay: this hold's entry goes, if it is still there. Where another hold of this
      // process may share the entry, that is not sure, and the next hold makes sure. Till then,
      // another era is most likely a taker's, whose SETVAL left nothing to take back; in its own
      // era the entry goes on the chance that it is this hold's, since a semaphore held for nobody
      // costs a waiter one patience, and another's hold freed costs the exclusion.
      if (alone || look->era == hold.era_) {
        const Status cancelled =
            cancelEntry(hold.set_, static_cast<short>(look->value), hold.ticket_);
        if (isBusy(cancelled)) return false;
      }
      if (!alone) unsure_.store(true, std::memory_order_relaxed);
      return true;
  }
  return true;
}

void NamedSemaphore::setProbeBeforeSetValue(void (*probe)()) {
  probeBeforeSetValue.store(probe, std::memory_order_relaxed);
}

void NamedSemaphore::unlink() const {
  if (opener_ != processId()) return;
  // Before this process leaves a set that others share, the entry that it was unsure of goes.
  if (unsure_.load(std::memory_order_relaxed)) {
    // In the era as it is now, or the one try of the hold would be spent on an old one.
    if (const auto era = eraOf(set_.load(std::memory_order_relaxed))) {
      knownEra_.store(*era, std::memory_order_relaxed);
    }
    Hold hold = acquire(std::chrono::milliseconds(0));
    release(hold);
  }
  Steps letGo;
  (void)leaveSet(set_.load(std::memory_order_relaxed), {kUncountSharer},
                 {kIfUnshared, kIfFreeNow, holding(1)}, lettingGo(letGo, 1));
}

}  // namespace talvo::os
