#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "os/file_system.h"
#include "os/status.h"

namespace talvo::os {

// A lock that the processes of every user on the machine share by name. It is a kernel object that
// no file stands in for, so nobody can cut it from under a host, and the kernel gives it back when
// its holder dies. A hold that lives and does not let go is taken over once it has lasted a
// patience, and the semaphore still admits one holder at most. Whatever another user writes into
// it, once nobody is at it any more, that costs the next waiter one patience at most, and neither
// a host's release nor its end frees another's hold (where another thread of the host held the
// semaphore too, its end does not once it has held again or unlinked a free semaphore). Any thread
// may use it, and threads wait for it side by side.
class NamedSemaphore {
 public:
  // One acquisition, to be given back once by the process that made it.
  class Hold {
   public:
    Hold() = default;

   private:
    friend class NamedSemaphore;
    Hold(std::int32_t process, std::int32_t set, unsigned era, short ticket)
        : process_(process), set_(set), era_(era), ticket_(ticket) {}

    std::int32_t process_ = 0;  // 0 when nothing is held.
    std::int32_t set_ = -1;
    unsigned era_ = 0;  // The era it was had in: its takeovers so far, modulo 256.
    short ticket_ = 0;  // What it added to the semaphore.
  };

  // Opens the semaphore, or creates it free and with exactly `mode`. The name begins with "/".
  static Result<NamedSemaphore> open(const std::string& name, Mode mode);

  // The System V key of the set that stands for the name.
  static std::int32_t keyOf(const std::string& name);

  // Waits for the semaphore. A hold that has lasted `patience` since this waiter saw it begin is
  // taken to be stuck, and is taken over. Signals do not end the wait. Where the semaphore may not
  // be used, or where it is not had within twice the patience, the work goes on without it and
  // nothing is held.
  Hold acquire(std::chrono::milliseconds patience) const;
  // Gives the hold back. Where somebody wrote into the semaphore under it, only what this process
  // added goes, and another's hold stays.
  void release(Hold& hold) const;

  NamedSemaphore(const NamedSemaphore& other)
      : key_(other.key_),
        mode_(other.mode_),
        set_(other.set_.load(std::memory_order_relaxed)),
        opener_(other.opener_),
        knownEra_(other.knownEra_.load(std::memory_order_relaxed)),
        unsure_(other.unsure_.load(std::memory_order_relaxed)) {}
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;

  // Stops sharing the semaphore. The last process that shares it removes it, and later comers get a
  // new one; nothing changes for a process that did not open it.
  void unlink() const;

  // For tests: `probe` runs in this process just before each of its SETVALs, the one write that is
  // not conditional, where a scheduler may stop it while others move. Null for none. Any thread.
  static void setProbeBeforeSetValue(void (*probe)());

 private:
  // The set after `gone`, which was removed. Empty when none can be joined.
  std::optional<std::int32_t> rejoin(std::int32_t gone) const;
  // While held: forgets every undo entry and makes one for this hold alone.
  void makeSure(std::int32_t set, unsigned era, short ticket) const;
  // Gives back a hold that another user wrote into, or that was taken over, without freeing
  // another's hold. False when the semaphore changed under it, to be tried again.
  // `alone` where this process had no other hold of the set.
  bool putRight(const Hold& hold, bool alone) const;

  NamedSemaphore(std::int32_t key, Mode mode, std::int32_t set, std::int32_t opener)
      : key_(key), mode_(mode), set_(set), opener_(opener) {}

  std::int32_t key_;
  Mode mode_;
  // The set that the name stands for, joined anew when it was removed under this process.
  mutable std::atomic<std::int32_t> set_;
  std::int32_t opener_;
  // The era that this process saw last, so that a hold and its release take one call each.
  mutable std::atomic<unsigned> knownEra_ = 0;
  // Whether this process may have an undo entry left that matches no hold of its own, which its
  // next hold, or its leaving, makes sure of. Only where a release that was written into could not
  // tell its own entry from another hold's of this process.
  mutable std::atomic<bool> unsure_ = false;
};

// Holds a semaphore for a scope. Does nothing for a null one.
class SemaphoreGuard {
 public:
  SemaphoreGuard(const NamedSemaphore* semaphore, std::chrono::milliseconds patience)
      : semaphore_(semaphore) {
    if (semaphore_ != nullptr) hold_ = semaphore_->acquire(patience);
  }
  ~SemaphoreGuard() {
    if (semaphore_ != nullptr) semaphore_->release(hold_);
  }

  SemaphoreGuard(const SemaphoreGuard&) = delete;
  SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;

 private:
  const NamedSemaphore* semaphore_;
  NamedSemaphore::Hold hold_;
};

}  // namespace talvo::os
