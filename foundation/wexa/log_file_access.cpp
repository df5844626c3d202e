#include "foundation/wexa/log_file_access.h"

namespace talvo {
namespace {

constexpr int kLockProject = 11;

}  // namespace

void LogFileAccess::joinLockOf(const std::string& path, const os::File* file) {
  // A home on a network's disk may be closed to root.
  const auto rights = rightsFor(path);
  if (file == nullptr) return;
  const auto info = file->info();
  // Joining may wait for a bound, so a file whose lock could not be joined is tried once a turn.
  if (!info || info->identity == joinedFile_ || info->identity == triedInTurn_) return;
  leaveLock();
  if (lock_.create(path, kLockProject)) {
    joinedFile_ = info->identity;
  } else {
    triedInTurn_ = info->identity;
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
