#include "talvo/foundation/binary_lock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "os/file.h"
#include "os/held_name.h"
#include "os/lock_bound.h"
#include "os/lock_set.h"
#include "os/thread.h"
#include "os/user.h"
#include "os/write_access.h"

namespace wexa {

using talvo::os::File;
using talvo::os::HeldName;
using talvo::os::LockSet;
using talvo::os::processId;
using talvo::os::Status;
using Clock = std::chrono::steady_clock;

// The whole-file lock on the lock's own file that the taker of a lock left at 0 holds until it
// gives the lock back, so that the others who found it so know that it has a taker.
struct BinaryLock::Takeover {
  File file;
  std::int32_t process;
};

// What `create` learnt of the lock's file, which it opens with the rights of its owner, as the
// log's stream opens it.
struct BinaryLock::LockFile {
  ~LockFile() { delete takeover.load(); }

  std::int32_t key;
  File file;  // Not open where it could not be opened.
  std::optional<talvo::os::User> owner;
  std::string path;  // Its name when it was opened, for a system without /proc.
  std::atomic<Takeover*> takeover{nullptr};
};

namespace {

// A look at the lock in one word, so that threads sharing the object may keep it: the process that
// changed the lock last, and the milliseconds of the steady clock since when it has stood so.
constexpr std::uint64_t kNoLook = 0;

std::uint32_t millisecondsOf(Clock::time_point time) {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::uint64_t pack(const LockSet::Look& look) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(look.changer)) << 32 |
         millisecondsOf(look.since);
}

std::optional<LockSet::Look> unpack(std::uint64_t packed) {
  if (packed == kNoLook) return std::nullopt;
  const auto now = Clock::now();
  const std::uint32_t elapsed = millisecondsOf(now) - static_cast<std::uint32_t>(packed);
  return LockSet::Look{static_cast<std::int32_t>(packed >> 32),
                       now - std::chrono::milliseconds(elapsed)};
}

// The share of the bound that the end of a wait keeps for the takers' turn, and how often that
// turn is tried meanwhile.
constexpr int kTurnShare = 8;
constexpr std::chrono::milliseconds kTurnPoll{1};

bool isBusy(Status taken) {
  return taken.is(std::errc::resource_unavailable_try_again);
}

Status busy() {
  return Status(std::errc::resource_unavailable_try_again);
}

// The turn of those who may take over. Busy while another has it, until `end`.
Status takeTurn(File& file, Clock::time_point end) {
  if (!file.isOpen()) return {};
  const Status locked = file.lock(File::Lock::exclusive, end);
  return locked.is(std::errc::operation_would_block) ? busy() : Status();
}

}  // namespace

BinaryLock::BinaryLock() = default;

BinaryLock::~BinaryLock() {
  finalize();
}

bool BinaryLock::joinInPlaceOf(std::int32_t former, Clock::time_point end) {
  const auto set = LockSet::join(file_->key, LockSet::kCreatorPatience, end);
  if (!set) {
    // A set of another shape, or closed to this user, now has the key: nothing to wait for.
    if (former != kNoSet) semid_.compare_exchange_strong(former, kNoSet);
    return false;
  }
  if (semid_.compare_exchange_strong(former, set->id())) {
    countedProcess_ = processId();
    abandoned_.store(kNoLook, std::memory_order_relaxed);
  } else {
    // Another thread has joined for this object in the meantime.
    (void)set->leave();
  }
  return true;
}

// What a take does beyond a plain try and wait, kept out of the public header and the exports.
struct __attribute__((visibility("hidden"))) BinaryLock::Taking {
  static bool hasLook(const BinaryLock& lock) {
    return lock.abandoned_.load(std::memory_order_relaxed) != kNoLook;
  }
  static std::unique_ptr<LockFile> openLockFile(const std::string& path, int projectId);
  static File openForTakeovers(const BinaryLock& lock);
  static std::optional<LockSet::Look> lookAt(BinaryLock& lock, const LockSet& set,
                                             Clock::time_point since);
  static Status takeLeft(BinaryLock& lock, const LockSet& set, Clock::time_point since,
                         bool& changedHands);
  static Status takeAtTheEnd(BinaryLock& lock, const LockSet& set, Clock::time_point start,
                             Clock::time_point end, std::int32_t halfway);
  static bool isInService(BinaryLock& lock, const LockSet& set, Clock::time_point since);
  static Status takeOver(BinaryLock& lock, const LockSet& set, const LockSet::Look& look,
                         File turn);
  static Status wait(BinaryLock& lock, const LockSet& set, Clock::time_point start);
  static void endTakeover(BinaryLock& lock);
};

// The lock is looked at once halfway through, which tells a lock that has stood still through the
// second half of the wait from one that has moved on. The last moment of the wait is kept for the
// turn of those who take a lock left at 0.
Status BinaryLock::Taking::wait(BinaryLock& lock, const LockSet& set, Clock::time_point start) {
  const auto bound = talvo::os::lockBound();
  const auto end = start + bound;
  if (const Status taken = set.take(start + bound / 2); !isBusy(taken)) return taken;
  const auto halfway = set.lastChanger();
  if (!halfway) return halfway.status();
  if (const Status taken = set.take(end - bound / kTurnShare); !isBusy(taken)) return taken;
  return takeAtTheEnd(lock, set, start, end, *halfway);
}

bool BinaryLock::create(const std::string& path, int projectId) {
  if (semid_ != kNoSet) return true;
  file_ = Taking::openLockFile(path, projectId);
  if (!file_) return false;
  if (joinInPlaceOf(kNoSet, Clock::now() + talvo::os::lockBound())) return true;
  file_.reset();
  return false;
}

// The key of the file that was opened, whatever has happened to its name since. Without that file,
// or without /proc, the key of the name, but only of a plain file that the walk found there: a link
// that another user placed on the way decides nothing. Null without a key, or for want of memory.
std::unique_ptr<BinaryLock::LockFile> BinaryLock::Taking::openLockFile(const std::string& path,
                                                                       int projectId) {
  auto owner = talvo::os::userOwning(path);
  bool isPlainFile = false;
  auto file = [&]() -> talvo::os::Result<File> {
    const talvo::os::UserRights rights(owner);
    const talvo::os::OwnRightsTrusted trusted;
    const auto name = HeldName::reach(path, talvo::os::Links::noFollow);
    if (!name) return name.status();
    auto opened = name->open(File::Access::read);
    if (opened) {
      isPlainFile = true;
    } else if (const auto found = name->info()) {
      isPlainFile = found->type == talvo::os::FileType::regular;
    }
    return opened;
  }();
  auto key = file ? LockSet::keyOf(file->ownName(), projectId)
                  : Status(std::errc::no_such_file_or_directory);
  if (!key && isPlainFile) key = LockSet::keyOf(path, projectId);
  if (!key) return nullptr;
  return std::unique_ptr<LockFile>(
      new (std::nothrow) LockFile{*key, file ? std::move(*file) : File(), std::move(owner), path});
}

// Each turn is taken on the lock's file opened anew, which keeps out this process's other threads
// as well, and which a forked child does not share; without /proc, on the file of its name. Without
// either, a takeover goes ahead alone.
File BinaryLock::Taking::openForTakeovers(const BinaryLock& lock) {
  if (!lock.file_ || !lock.file_->file.isOpen()) return {};
  const talvo::os::UserRights rights(lock.file_->owner);
  auto file = File::open(lock.file_->file.ownName(), File::Access::read, talvo::os::Links::follow);
  if (!file) file = File::open(lock.file_->path, File::Access::read);
  return file ? std::move(*file) : File();
}

bool BinaryLock::take(Mode mode) {
  // Mostly nobody holds the lock, and a try then costs one call and no look at the clock; waiting
  // for a holder at work costs one call more. Joining a set anew does not lengthen the wait, and
  // is bounded too: whoever made the set may remove and make it again and again.
  std::optional<Clock::time_point> start;
  const auto began = [&start] {
    if (!start) start = Clock::now();
    return *start;
  };
  while (true) {
    const LockSet set(semid_);
    if (set.id() == kNoSet) return false;
    auto taken = mode == Mode::wait ? set.tryTakeFromOne() : set.tryTake();
    bool inService = mode == Mode::wait;
    if (isBusy(taken) && (mode != Mode::wait || Taking::hasLook(*this))) {
      bool changedHands = false;
      taken = Taking::takeLeft(*this, set, began(), changedHands);
      inService = inService || (mode == Mode::waitIfInService && changedHands);
    }
    if (inService && isBusy(taken)) taken = Taking::wait(*this, set, began());
    if (taken) {
      if (Taking::hasLook(*this)) abandoned_.store(kNoLook, std::memory_order_relaxed);
      heldSet_.store(set.id(), std::memory_order_relaxed);
      holdingProcess_.store(processId(), std::memory_order_relaxed);
      return true;
    }
    if (!LockSet::isGone(taken) || !joinInPlaceOf(set.id(), began() + talvo::os::lockBound())) {
      return false;
    }
  }
}

std::optional<LockSet::Look> BinaryLock::Taking::lookAt(BinaryLock& lock, const LockSet& set,
                                                        Clock::time_point since) {
  const auto look = set.look(unpack(lock.abandoned_.load(std::memory_order_relaxed)), since);
  lock.abandoned_.store(look ? pack(*look) : kNoLook, std::memory_order_relaxed);
  return look;
}

// Whether the lock has moved on from where a process that has ended left it: it stands no more at
// 0, or stands so by a live process, which is at work under it or taking it over.
bool BinaryLock::Taking::isInService(BinaryLock& lock, const LockSet& set,
                                     Clock::time_point since) {
  const auto look = lookAt(lock, set, since);
  return !look || !LockSet::isLeft(*look);
}

// The look lasts from one call to the next, since after a wait in vain records only try the lock.
// Busy where the lock is not to be taken now; `changedHands` then tells whether it has moved on
// since the earlier look: it stands no more at 0, or stands so by a process that is alive and did
// not leave it there then. A turn that another has taken is no change of hands of its own: a taker
// changes the lock at once, and whoever keeps the turn while the lock stays as it was left may
// keep it for ever.
Status BinaryLock::Taking::takeLeft(BinaryLock& lock, const LockSet& set, Clock::time_point since,
                                    bool& changedHands) {
  const auto earlier = unpack(lock.abandoned_.load(std::memory_order_relaxed));
  const auto look = lookAt(lock, set, since);
  changedHands = true;
  if (!look) return busy();
  if (!LockSet::isLeft(*look)) {
    changedHands = !earlier || look->changer != earlier->changer;
    return busy();
  }
  changedHands = false;
  if (Clock::now() - look->since < talvo::os::lockBound()) return busy();
  File turn = openForTakeovers(lock);
  if (const Status had = takeTurn(turn, Clock::now()); !had) {
    changedHands = isInService(lock, set, since);
    return had;
  }
  changedHands = true;
  return takeOver(lock, set, *look, std::move(turn));
}

// At the end of the wait, a lock that stands at 0 by a changer that has ended is taken: every
// holder changes the lock as it takes it, so none is known to be at work under it. Another host may
// be taking it over as well, or have done so a moment ago and be handing it on to those who waited
// in time: a lock that has changed since `halfway`, or that another takes just before this one, is
// not standing still, and its holder is waited for as any holder, for one bound more at most. The
// turn is waited for until `end` only, while the lock stays as it was left: a taker that has it
// changes the lock at once.
Status BinaryLock::Taking::takeAtTheEnd(BinaryLock& lock, const LockSet& set,
                                        Clock::time_point start, Clock::time_point end,
                                        std::int32_t halfway) {
  const auto again = Clock::now() + talvo::os::lockBound();
  auto look = lookAt(lock, set, start);
  if (look && LockSet::isLeft(*look)) {
    File turn = openForTakeovers(lock);
    while (isBusy(takeTurn(turn, Clock::now()))) {
      if (isInService(lock, set, start)) return set.take(again);
      if (Clock::now() >= end) return busy();
      std::this_thread::sleep_for(kTurnPoll);
    }
    if (const Status taken = set.tryTake(); !isBusy(taken)) return taken;
    look = lookAt(lock, set, start);
    if (look && LockSet::isLeft(*look)) {
      const Status taken = takeOver(lock, set, *look, std::move(turn));
      return isBusy(taken) ? set.take(again) : taken;
    }
    return set.take(again);
  }
  // Held through the second half by the same live holder: the rest of the wait, and no more.
  if (look && look->changer == halfway) return set.take(end);
  return set.take(again);
}

Status BinaryLock::Taking::takeOver(BinaryLock& lock, const LockSet& set, const LockSet::Look& look,
                                    File turn) {
  const Status taken = set.takeLeft(look);
  if (taken && turn.isOpen()) {
    // Without the memory to keep it, the turn ends now, and whoever waits for it waits for the lock
    // as for any holder.
    delete lock.file_->takeover.exchange(new (std::nothrow) Takeover{std::move(turn), processId()});
  }
  return taken;
}

void BinaryLock::Taking::endTakeover(BinaryLock& lock) {
  // A forked child only closes its copy of the file, and leaves its parent's turn alone.
  if (!lock.file_) return;
  const std::unique_ptr<Takeover> takeover(lock.file_->takeover.exchange(nullptr));
  if (takeover && takeover->process == processId()) (void)takeover->file.unlock();
}

bool BinaryLock::take(bool blocking) {
  return take(blocking ? Mode::wait : Mode::tryOnly);
}

bool BinaryLock::wait() {
  return take(Mode::wait);
}

bool BinaryLock::signal() {
  return take(Mode::tryOnly);
}

bool BinaryLock::waitIfInService() {
  return take(Mode::waitIfInService);
}

bool BinaryLock::release() {
  // Giving back more than was taken, or in a forked child what the parent took, would let two
  // holders in from then on. The turn of a takeover ends after the lock is given back, so that
  // whoever waited for it finds the lock handed on.
  const LockSet set(heldSet_.exchange(kNoSet));
  const bool given = set.id() != kNoSet && holdingProcess_ == processId() && set.giveBack();
  Taking::endTakeover(*this);
  return given;
}

bool BinaryLock::finalize() {
  const LockSet set(semid_.exchange(kNoSet));
  if (set.id() == kNoSet) return true;
  release();
  file_.reset();
  return countedProcess_ != processId() || set.leave();
}

int BinaryLock::getReferenceCount() const {
  const LockSet set(semid_);
  if (set.id() == kNoSet) return -1;
  const auto count = set.userCount();
  return count ? *count : -1;
}

}  // namespace wexa
