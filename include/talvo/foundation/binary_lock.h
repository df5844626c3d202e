#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "talvo/export.h"

namespace wexa {

// A lock between all processes and threads that name the same file, on a System V semaphore set.
// The system gives it back when the process of its holder ends. Not recursive. Threads may share
// one object, but call create and finalize only while nobody else uses it.
class TALVO_API BinaryLock {
 public:
  BinaryLock();
  // Finalizes.
  ~BinaryLock();

  BinaryLock(const BinaryLock&) = delete;
  BinaryLock& operator=(const BinaryLock&) = delete;

  // Opens or creates the set of an existing file and counts this object as a user. True, and
  // nothing done, when the object has a set already. The lock stays with that file when its name
  // is removed or given to another.
  bool create(const std::string& path, int projectId);

  // Both take the lock, and are false without a set: `wait` blocks for it, through signals too, but
  // for 30 seconds at most, since any user may hold it; `signal` answers false when it is held. A
  // set that has been removed is joined anew. A value that somebody wrote into the lock is nobody's
  // hold: above 1 it is taken at once, and at 0, as a process left it that has ended, when a wait
  // of those 30 seconds ends, or once it has stood so that long over several calls. Of the waits
  // that find it so, one takes it, where `create` could open the file for reading. A wait that ends
  // while that one holds it, or after the lock has changed hands in its second half, or that finds
  // it taken by another just as it would take it, waits once more, for 30 seconds at most. The
  // turn of those who take it is a whole-file lock on the file, which anybody who may read the
  // file can keep: kept while the lock stays as it was left, it ends the wait at its 30 seconds.
  bool wait();
  bool signal();

  // For a caller whose last wait ran out: a holder that outlasted one wait may never let go, so
  // this only tries the lock, as `signal` does. Once the lock has changed hands since that wait, to
  // a process that is alive, which may be one that takes it from where a process that has ended
  // left it, it is in service again, and this waits for it as `wait` does. A turn on the file that
  // somebody keeps is no change of hands.
  bool waitIfInService();

  // Gives back the lock that this object took in this process. False when it holds none.
  bool release();

  // Releases and uncounts this object, which has no set afterwards. The last user removes the set,
  // and answers false when it may not. The copy in a forked child leaves its parent's count alone.
  bool finalize();

  // The users of the set in all processes, or -1 without a set.
  int getReferenceCount() const;

 private:
  static constexpr std::int32_t kNoSet = -1;
  enum class Mode { tryOnly, wait, waitIfInService };
  struct LockFile;
  struct Takeover;
  struct Taking;

  // Hosts linked against earlier builds find this exported; it is `take(Mode)` for two modes.
  bool take(bool blocking);
  __attribute__((visibility("hidden"))) bool take(Mode mode);
  bool joinInPlaceOf(std::int32_t former, std::chrono::steady_clock::time_point end);

  // The members keep the size and places that hosts were built with; what the lock keeps beyond
  // them is behind `file_`.
  std::atomic<std::int32_t> semid_{kNoSet};
  std::atomic<std::int32_t> heldSet_{kNoSet};
  std::atomic<std::int32_t> holdingProcess_{0};
  std::atomic<std::int32_t> countedProcess_{0};
  // The last look at the lock standing at 0, kept across calls.
  std::atomic<std::uint64_t> abandoned_{0};
  // What `create` learnt of the file: the set's key, the file itself where it could be opened, on
  // which takers of a lock left at 0 take turns, and the turn of one who took it. Null without a
  // set.
  std::unique_ptr<LockFile> file_;
};

}  // namespace wexa
