#include "talvo/foundation/binary_lock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "os/lock_bound.h"
#include "os/lock_set.h"
#include "os/thread.h"

namespace wexa {

using talvo::os::LockSet;
using talvo::os::processId;
using talvo::os::Status;

namespace {

// A look at an abandoned lock in one word, so that threads sharing the object may keep it: the
// process that left the lock, and the milliseconds of the steady clock when it was first seen so.
constexpr std::uint64_t kNoLook = 0;

std::uint32_t millisecondsOf(std::chrono::steady_clock::time_point time) {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::uint64_t pack(const LockSet::Abandoned& look) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(look.changer)) << 32 |
         millisecondsOf(look.seen);
}

std::optional<LockSet::Abandoned> unpack(std::uint64_t packed) {
  if (packed == kNoLook) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  const std::uint32_t elapsed = millisecondsOf(now) - static_cast<std::uint32_t>(packed);
  return LockSet::Abandoned{static_cast<std::int32_t>(packed >> 32),
                            now - std::chrono::milliseconds(elapsed)};
}

bool isBusy(Status taken) {
  return taken.is(std::errc::resource_unavailable_try_again);
}

// The look lasts from one record to the next, since after a wait in vain records only try the lock.
Status takeAbandoned(const LockSet& set, std::atomic<std::uint64_t>& kept) {
  const auto look = set.abandonment(unpack(kept.load(std::memory_order_relaxed)));
  kept.store(look ? pack(*look) : kNoLook, std::memory_order_relaxed);
  if (!look) return Status(std::errc::resource_unavailable_try_again);
  const Status taken = set.takeAbandoned(*look, talvo::os::lockBound());
  if (taken) kept.store(kNoLook, std::memory_order_relaxed);
  return taken;
}

}  // namespace

BinaryLock::BinaryLock() = default;

BinaryLock::~BinaryLock() {
  finalize();
}

bool BinaryLock::create(const std::string& path, int projectId) {
  if (semid_ != kNoSet) return true;
  const auto key = LockSet::keyOf(path, projectId);
  if (!key) return false;
  key_ = *key;
  return joinInPlaceOf(kNoSet, std::chrono::steady_clock::now() + talvo::os::lockBound());
}

bool BinaryLock::joinInPlaceOf(std::int32_t former, std::chrono::steady_clock::time_point end) {
  const auto set = LockSet::join(key_, LockSet::kCreatorPatience, end);
  if (!set) return false;
  if (semid_.compare_exchange_strong(former, set->id())) {
    countedProcess_ = processId();
    abandoned_.store(kNoLook, std::memory_order_relaxed);
  } else {
    // Another thread has joined for this object in the meantime.
    (void)set->leave();
  }
  return true;
}

bool BinaryLock::take(bool blocking) {
  // Mostly nobody holds the lock, and a try then costs no look at the clock. Joining a set anew
  // does not lengthen the wait, and is bounded too: whoever made the set may remove and make it
  // again and again.
  std::optional<std::chrono::steady_clock::time_point> end;
  const auto endOfWait = [&end] {
    if (!end) end = std::chrono::steady_clock::now() + talvo::os::lockBound();
    return *end;
  };
  while (true) {
    const LockSet set(semid_);
    if (set.id() == kNoSet) return false;
    auto taken = set.tryTake();
    if (isBusy(taken)) taken = takeAbandoned(set, abandoned_);
    if (blocking && isBusy(taken)) {
      taken = set.take(endOfWait());
      if (isBusy(taken)) taken = takeAbandoned(set, abandoned_);
    }
    if (taken) {
      heldSet_.store(set.id(), std::memory_order_relaxed);
      holdingProcess_.store(processId(), std::memory_order_relaxed);
      return true;
    }
    if (!LockSet::isGone(taken) || !joinInPlaceOf(set.id(), endOfWait())) return false;
  }
}

bool BinaryLock::wait() {
  return take(/*blocking=*/true);
}

bool BinaryLock::signal() {
  return take(/*blocking=*/false);
}

bool BinaryLock::release() {
  // Giving back more than was taken, or in a forked child what the parent took, would let two
  // holders in from then on.
  const LockSet set(heldSet_.exchange(kNoSet));
  return set.id() != kNoSet && holdingProcess_ == processId() && set.giveBack();
}

bool BinaryLock::finalize() {
  const LockSet set(semid_.exchange(kNoSet));
  if (set.id() == kNoSet) return true;
  release();
  return countedProcess_ != processId() || set.leave();
}

int BinaryLock::getReferenceCount() const {
  const auto count = LockSet(semid_).userCount();
  return count ? *count : -1;
}

}  // namespace wexa
