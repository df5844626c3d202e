#include "foundation/wexa/log_file_access.h"

namespace talvo {
namespace {

constexpr int kLockProject = 11;

}  // namespace

void LogFileAccess::joinLockOf(const std::string& path) {
  // A home on a network's disk may be closed to root.
  const auto rights = rightsFor(path);
  const auto file = os::fileInfo(path, os::Links::follow);
  // Joining may wait for a bound, so a file whose lock could not be joined is tried once a turn.
  if (!file || file->identity == joinedFile_ || file->identity == triedInTurn_) return;
  leaveLock();
  if (lock_.create(path, kLockProject)) {
    joinedFile_ = file->identity;
  } else {
    triedInTurn_ = file->identity;
  }
}

void LogFileAccess::leaveLock() {
  unlockFile();
  lock_.finalize();
  waitedInVain_ = false;
  joinedFile_.reset();
}

os::UserRights LogFileAccess::rightsFor(const std::string& path) {
  if (!owner_ || !owner_->hasInHome(path)) owner_ = os::userOwning(path);
  return os::UserRights(owner_);
}

}  // namespace talvo
