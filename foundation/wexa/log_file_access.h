#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "os/file.h"
#include "os/file_system.h"
#include "os/fork_safe_mutex.h"
#include "os/thread.h"
#include "os/user.h"
#include "talvo/foundation/binary_lock.h"

namespace talvo {

inline constexpr os::Mode kLogFileMode = 0666;

// Decides who may touch a file target and its file at any moment, and with whose rights.
class LogFileAccess {
 public:
  // Keeps the target's other threads out for a scope. Turns of one thread may nest, and everything
  // below is called inside one.
  class Turn {
   public:
    explicit Turn(LogFileAccess& access)
        : access_(access),
          outermost_(access.thread_.load(std::memory_order_relaxed) != os::threadId()) {
      if (outermost_) access_.beginTurn();
    }
    ~Turn() {
      if (outermost_) access_.endTurn();
    }

    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    LogFileAccess& access_;
    const bool outermost_;
  };

  // Keeps all other writers of the file out as well, until the outermost turn ends. False when the
  // lock was not had in time. A holder that outlasted one wait may never let go, so after such a
  // wait records only try for the lock, until it is had again or has changed hands, when they wait
  // for it once more. True where the file has no lock that can be used (none could be joined, or
  // another user's set of another shape or closed to us has its key), as soon as that is known:
  // such a lock keeps nobody out, so records go without it rather than not at all, and it is joined
  // anew when the file is next reopened or its size next checked.
  bool lockFile() {
    if (!fileLocked_ && !withoutLock_) {
      fileLocked_ = waitedInVain_ ? lock_.waitIfInService() : lock_.wait();
      withoutLock_ = !fileLocked_ && lock_.getReferenceCount() == -1;
      waitedInVain_ = !fileLocked_ && !withoutLock_;
      if (withoutLock_) joinedFile_.reset();
    }
    return fileLocked_ || withoutLock_;
  }

  // Whether the lock is held, which keeps the other writers out; false also where records go
  // without a lock.
  bool holdsFileLock() const { return fileLocked_; }

  // Joins the lock of the file at `path`, which is `file`. A lock belongs to a file and not to its
  // name, so this changes over when another file has taken the name.
  void joinLockOf(const std::string& path, const os::File* file);
  void leaveLock();

  // The rights for work on `path`: those of the user whose home it lies in, even after that user
  // has left the console.
  os::UserRights rightsFor(const std::string& path);

 private:
  static constexpr std::int32_t kNobody = 0;

  void beginTurn() {
    mutex_.lock();
    thread_.store(os::threadId(), std::memory_order_relaxed);
    // A fork may have copied this from the middle of another thread's turn.
    fileLocked_ = false;
    withoutLock_ = false;
    triedInTurn_.reset();
  }

  void endTurn() {
    unlockFile();
    thread_.store(kNobody, std::memory_order_relaxed);
    mutex_.unlock();
  }

  void unlockFile() {
    withoutLock_ = false;
    if (std::exchange(fileLocked_, false)) lock_.release();
  }

  os::ForkSafeMutex mutex_;
  std::atomic<std::int32_t> thread_ = kNobody;
  wexa::BinaryLock lock_;
  bool fileLocked_ = false;
  bool withoutLock_ = false;
  bool waitedInVain_ = false;
  std::optional<os::FileIdentity> joinedFile_;
  std::optional<os::FileIdentity> triedInTurn_;
  std::optional<os::User> owner_;
};

}  // namespace talvo
