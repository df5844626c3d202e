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
  // held. `tryTakeFromOne` is the try alone, which costs a single call.
  Status take(std::chrono::steady_clock::time_point end) const;
  Status tryTake() const;
  Status tryTakeFromOne() const;

  // A look at the lock standing at 0 after its last change, by `changer`. Holders change the lock
  // as they take it and give it back, so while it stands so, whoever holds it has held it since
  // `since`; and once the changer has ended, nobody may be at work under it at all.
  struct Look {
    std::int32_t changer;
    std::chrono::steady_clock::time_point since;
  };
  // The look that still stands, `earlier` if it does, else one since `since`; none where the lock
  // is not at 0 or cannot be read.
  std::optional<Look> look(const std::optional<Look>& earlier,
                           std::chrono::steady_clock::time_point since) const;
  // Whether the changer of that look can change nothing any more: it has ended, or the lock was
  // never changed since its set was made.
  static bool isLeft(const Look& look);
  // Takes the lock as `look` saw it. Busy where it has changed since. Those who may take over call
  // this one at a time, so that the lock that they found left has one taker.
  Status takeLeft(const Look& look) const;
  Result<std::int32_t> lastChanger() const;
  Status giveBack() const;

  Result<int> userCount() const;

  // Uncounts the caller. The last user removes the set, which only its creator and root may do.
  Status leave() const;

 private:
  Id id_;
};

}  // namespace talvo::os
