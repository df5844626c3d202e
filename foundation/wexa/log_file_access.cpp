#include "foundation/wexa/log_file_access.h"

#include <utility>

namespace talvo {
namespace {

constexpr int kLockProject = 11;

}  // namespace

void LogFileAccess::beginTurn() {
  mutex_.lock();
  thread_.store(os::threadId(), std::memory_order_relaxed);
  // A fork may have copied this from the middle of another thread's turn.
  fileLocked_ = false;
}

void LogFileAccess::endTurn() {
  unlockFile();
  thread_.store(kNobody, std::memory_order_relaxed);
  mutex_.unlock();
}

bool LogFileAccess::lockFile() {
  if (!fileLocked_) fileLocked_ = lock_.wait();
  return fileLocked_;
}

void LogFileAccess::unlockFile() {
  if (std::exchange(fileLocked_, false)) lock_.release();
}

void LogFileAccess::joinLockOf(const std::string& path) {
  const auto file = os::fileInfo(path, os::Links::follow);
  if (!file || file->identity == joinedFile_) return;
  leaveLock();
  if (lock_.create(path, kLockProject)) joinedFile_ = file->identity;
}

void LogFileAccess::leaveLock() {
  unlockFile();
  lock_.finalize();
  joinedFile_.reset();
}

os::UserRights LogFileAccess::rightsFor(const std::string& path) {
  if (!owner_ || !owner_->hasInHome(path)) owner_ = os::consoleUserOwning(path);
  return os::UserRights(owner_);
}

}  // namespace talvo
