#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "os/status.h"

namespace talvo::os {

// A lock that all users of the machine share by key, and that the system gives back when its holder
// dies: a System V set whose semaphore 0 counts the users and whose semaphore 1 is the lock. This
// class only names a set; whoever joins one leaves it again. Any thread may use it.
class LockSet {
 public:
  using Key = std::int32_t;
  using Id = std::int32_t;

  static constexpr std::chrono::milliseconds kCreatorPatience{2000};

  // The key of an existing file, under any of its names.
  static Result<Key> keyOf(const std::string& path, int project);

  // Opens or creates the set and counts the caller. Its creator frees the lock, exactly once; only
  // when that has not happened after `patience` is the creator taken to be dead and stood in for.
  // Whoever made the set may remove and make it again and again, so the joining gives up at `end`
  // with timed_out.
  static Result<LockSet> join(
      Key key, std::chrono::milliseconds patience = kCreatorPatience,
      std::chrono::steady_clock::time_point end = std::chrono::steady_clock::time_point::max());

  // Whether an operation failed because its set has been removed.
  static bool isGone(Status failure);

  explicit LockSet(Id id) : id_(id) {}
  Id id() const { return id_; }

  // The lock is 1 when free and 0 when held, but anybody may write into it. Both take it only from
  // 1, and take a lock that nobody holds: one above 1, or one at 0 that a process left so which has
  // ended. `take` waits until `end` at most, through signals, and then fails as `tryTake` does when
  // somebody holds the lock.
  Status take(std::chrono::steady_clock::time_point end) const;
  Status tryTake() const;
  Status giveBack() const;

  Result<int> userCount() const;

  // Uncounts the caller. The last user removes the set, which only its creator and root may do.
  Status leave() const;

 private:
  Id id_;
};

}  // namespace talvo::os
