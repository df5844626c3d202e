#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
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
  // 1, and at once from a value above 1, which only somebody who wrote into it can leave. `take`
  // waits until `end` at most, through signals, and then fails as `tryTake` does when the lock is
  // held.
  Status take(std::chrono::steady_clock::time_point end) const;
  Status tryTake() const;

  // A look at the lock standing at 0 as a process left it that had ended. Holders change the lock
  // as they take it and give it back, and that process can change nothing any more, so while the
  // lock stands so, whoever holds it has held it since the look.
  struct Abandoned {
    std::int32_t changer;
    std::chrono::steady_clock::time_point seen;
  };
  // The look that still stands, `earlier` if it does, else a new one; none where the lock is free
  // or held by a process at work.
  std::optional<Abandoned> abandonment(const std::optional<Abandoned>& earlier) const;
  // Takes the lock as `look` saw it, once it has stood so for `bound`: nobody holds it then, or a
  // holder that has taken that long.
  Status takeAbandoned(const Abandoned& look, std::chrono::milliseconds bound) const;
  Status giveBack() const;

  Result<int> userCount() const;

  // Uncounts the caller. The last user removes the set, which only its creator and root may do.
  Status leave() const;

 private:
  Id id_;
};

}  // namespace talvo::os
