#include "os/lock_set.h"

#include <algorithm>
#include <thread>

#include "os/semaphore_steps.h"
#include "os/thread.h"

namespace talvo::os {
namespace {

constexpr unsigned short kUsers = 0;
constexpr unsigned short kLock = 1;
constexpr int kSemaphores = 2;
constexpr int kSetMode = 0666;
constexpr std::chrono::milliseconds kPollInterval{1};

constexpr sembuf kCountUser{kUsers, +1, IPC_NOWAIT};
constexpr sembuf kUncountUser{kUsers, -1, IPC_NOWAIT};
constexpr sembuf kIfUnused{kUsers, 0, IPC_NOWAIT};
constexpr sembuf kTake{kLock, -1, SEM_UNDO};
constexpr sembuf kTryTake{kLock, -1, SEM_UNDO | IPC_NOWAIT};
// After a take: the lock was 1, and not a value that somebody has written into it.
constexpr sembuf kIfTakenFromOne{kLock, 0, IPC_NOWAIT};
constexpr sembuf kGiveBack{kLock, +1, SEM_UNDO};
constexpr sembuf kIfNotFree{kLock, 0, IPC_NOWAIT};
// Where somebody has written 1 or more into the lock under a hold, giving it back would add a
// second free lock. The undo entry of the take is cancelled instead, without changing the value.
constexpr sembuf kIfFree{kLock, -1, IPC_NOWAIT};
constexpr sembuf kCancelTake{kLock, +1, SEM_UNDO};
constexpr sembuf kFreeForGood{kLock, +1, 0};

// The values cannot tell: both are also 0 while the last user holds the lock to remove the set.
bool wasNeverUsed(LockSet::Id set) {
  semid_ds state{};
  return ::semctl(set, 0, IPC_STAT, &state) == 0 && state.sem_otime == 0;
}

// Waits for the creator's first operation, and answers whether it failed to come.
bool isAbandoned(LockSet::Id set, std::chrono::steady_clock::time_point end) {
  while (wasNeverUsed(set)) {
    if (std::chrono::steady_clock::now() >= end) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

Status countUser(LockSet::Id set) {
  // Processes that end without leaving drive the count to its limit, and the lock still works.
  const Status counted = Steps{kCountUser}.apply(set);
  return counted.is(std::errc::result_out_of_range) ? Status() : counted;
}

// Of several who stand in for a creator, one frees the lock and the others are only counted.
Status initialise(LockSet::Id set) {
  const Status first = Steps{kIfUnused, kIfNotFree, kFreeForGood, kCountUser}.apply(set);
  return isBusy(first) ? countUser(set) : first;
}

// Takes the lock from exactly `value`, with an undo entry as if it had been taken from 1. Busy
// where it has changed since it was read.
Status takeFrom(LockSet::Id set, int value) {
  return Steps{{kLock, static_cast<short>(-value), IPC_NOWAIT},
               {kLock, 0, IPC_NOWAIT},
               {kLock, +1, 0},
               kTake}
      .apply(set);
}

// A value above 1 is nobody's hold: the library's holders take the lock from 1 alone.
Status takeFromAbove1(LockSet::Id set) {
  const int value = ::semctl(set, kLock, GETVAL);
  if (value == -1) return Status::lastError();
  if (value <= 1) return Status(std::errc::resource_unavailable_try_again);
  return takeFrom(set, value);
}

}  // namespace

Result<LockSet::Key> LockSet::keyOf(const std::string& path, int project) {
  const key_t key = ::ftok(path.c_str(), project);
  if (key == -1) return Status::lastError();
  return key;
}

Result<LockSet> LockSet::join(Key key, std::chrono::milliseconds patience,
                              std::chrono::steady_clock::time_point end) {
  // Another process may create or remove the set between any two of these calls.
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return Status(std::errc::timed_out);
    Id set = ::semget(key, kSemaphores, IPC_CREAT | IPC_EXCL | kSetMode);
    const bool created = set != -1;
    if (!created) {
      if (errno != EEXIST) return Status::lastError();
      set = ::semget(key, kSemaphores, 0);
      if (set == -1 && errno == ENOENT) continue;
      if (set == -1) return Status::lastError();
    }
    bool standsIn = created;
    if (!created) {
      const auto creatorEnd = now + patience;
      if (isAbandoned(set, std::min(creatorEnd, end))) {
        if (end < creatorEnd) return Status(std::errc::timed_out);
        standsIn = true;
      }
    }
    const Status entered = standsIn ? initialise(set) : countUser(set);
    if (entered) return LockSet(set);
    if (!isGone(entered)) return entered;
  }
}

bool LockSet::isGone(Status failure) {
  return isRemovedSet(failure);
}

Status LockSet::take(std::chrono::steady_clock::time_point end) const {
  while (true) {
    const Status taken = Steps{kTake, kIfTakenFromOne}.applyBy(id_, end);
    if (!isBusy(taken)) return taken;
    // Held until the end, or woken by a value that was written into it.
    const Status reclaimed = takeFromAbove1(id_);
    if (!isBusy(reclaimed) || std::chrono::steady_clock::now() >= end) return reclaimed;
    std::this_thread::sleep_for(kPollInterval);
  }
}

Status LockSet::tryTake() const {
  const Status taken = tryTakeFromOne();
  return isBusy(taken) ? takeFromAbove1(id_) : taken;
}

Status LockSet::tryTakeFromOne() const {
  return Steps{kTryTake, kIfTakenFromOne}.apply(id_);
}

std::optional<LockSet::Look> LockSet::look(const std::optional<Look>& earlier,
                                           std::chrono::steady_clock::time_point since) const {
  const int value = ::semctl(id_, kLock, GETVAL);
  const auto changer = lastChanger();
  if (value != 0 || !changer) return std::nullopt;
  if (earlier && earlier->changer == *changer) return earlier;
  return Look{*changer, since};
}

bool LockSet::isLeft(const Look& look) {
  // Asked anew each time: the system may have given the number to a process that took the lock.
  // Every change of the lock names its changer, so 0 says that nobody has taken it since the set
  // was made, or that the changer is out of this process's sight, where it has held the lock at
  // least as long as anybody who has ended.
  return look.changer == 0 || hasEnded(look.changer);
}

Status LockSet::takeLeft(const Look& look) const {
  const auto changer = lastChanger();
  if (!changer) return changer.status();
  if (*changer != look.changer) return Status(std::errc::resource_unavailable_try_again);
  return takeFrom(id_, 0);
}

Result<std::int32_t> LockSet::lastChanger() const {
  const int changer = ::semctl(id_, kLock, GETPID);
  if (changer == -1) return Status::lastError();
  return changer;
}

Status LockSet::giveBack() const {
  const Status given = Steps{kIfNotFree, kGiveBack}.apply(id_);
  if (isBusy(given)) (void)Steps{kIfFree, kCancelTake}.apply(id_);
  return given;
}

Result<int> LockSet::userCount() const {
  const int count = ::semctl(id_, kUsers, GETVAL);
  if (count == -1) return Status::lastError();
  return count;
}

Status LockSet::leave() const {
  return leaveSet(id_, {kUncountUser}, {kIfUnused, kTryTake, kIfTakenFromOne}, {kGiveBack});
}

}  // namespace talvo::os
