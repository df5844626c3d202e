// How long the library waits for a lock that every user of the machine may take: the lock of a log
// file and the locks of the cache documents.
#pragma once

#include <chrono>

namespace talvo::os {

// Another user can hold such a lock for ever. A wait that runs out fails the work at hand, so that
// nobody can stop a host.
inline constexpr std::chrono::seconds kLockBound{30};

// kLockBound, unless tests have shortened it. Any thread.
std::chrono::milliseconds lockBound();
void setLockBound(std::chrono::milliseconds bound);

// For work that waits for several such locks, one after the other: while it lives, the waits of the
// calling thread all end by one deadline, the bound from the outermost scope's start. Another user
// may hold any number of those locks.
class LockWaitScope {
 public:
  LockWaitScope();
  ~LockWaitScope();

  LockWaitScope(const LockWaitScope&) = delete;
  LockWaitScope& operator=(const LockWaitScope&) = delete;

 private:
  bool outermost_;
};

// When a wait that starts now ends: after the bound, or at the deadline of the thread's scope.
std::chrono::steady_clock::time_point lockWaitEnd();

}  // namespace talvo::os
