#include "os/user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "os/file_system.h"
#include "os/folders.h"
#include "os/path.h"

namespace talvo::os {
namespace {

// No such id: setfsuid and setfsgid then only answer the current one.
constexpr std::uint32_t kQueryOnly = -1;

std::vector<GroupId> groupsOf(const passwd& entry) {
  std::vector<GroupId> groups;
  int count = 16;
  do {
    groups.resize(count);
  } while (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0 &&
           static_cast<std::size_t>(count) > groups.size());
  groups.resize(count);
  return groups;
}

std::optional<User> findUser(UserId id) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> storage(1024);
  while (::getpwuid_r(id, &entry, storage.data(), storage.size(), &found) == ERANGE) {
    storage.resize(storage.size() * 2);
  }
  if (found == nullptr) return std::nullopt;
  return User{id, entry.pw_gid, groupsOf(entry), underRoot(entry.pw_dir)};
}

std::vector<GroupId> threadGroups() {
  std::vector<GroupId> groups(std::max(::getgroups(0, nullptr), 0));
  groups.resize(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0));
  return groups;
}

// The C library's setgroups would change every thread of the host.
void setThreadGroups(const std::vector<GroupId>& groups) {
  ::syscall(SYS_setgroups, groups.size(), groups.data());
}

// The kernel forbids core dumps and debuggers for the whole process at every change of ids. The
// last scope to end gives the host its own setting back.
class DumpSetting {
 public:
  void enter() {
    const std::lock_guard lock(mutex_);
    if (scopes_++ == 0) hosts_ = ::prctl(PR_GET_DUMPABLE);
  }

  void leave() {
    const std::lock_guard lock(mutex_);
    if (--scopes_ == 0) ::prctl(PR_SET_DUMPABLE, hosts_);
  }

 private:
  std::mutex mutex_;
  int scopes_ = 0;
  int hosts_ = 0;
};

constinit DumpSetting dumpSetting;

}  // namespace

bool User::hasInHome(const std::string& path) const {
  // A ".." stays as it is: the way to it leads through the user's folders.
  return withSingleSlashes(path + '/').starts_with(withSingleSlashes(home + '/'));
}

bool isRoot() {
  return ::geteuid() == kRootUser;
}

UserId fileSystemUser() {
  return static_cast<UserId>(::setfsuid(kQueryOnly));
}

std::optional<User> effectiveUser() {
  return findUser(::geteuid());
}

std::optional<User> consoleUser() {
  if (!underRoot("").empty()) {
    const auto console = fileInfo(underRoot("/dev/console"), Links::follow);
    return console ? findUser(console->owner) : std::nullopt;
  }
  uid_t active = 0;
  return ::sd_seat_get_active("seat0", nullptr, &active) >= 0 ? findUser(active) : std::nullopt;
}

std::optional<User> servedUser() {
  auto console = consoleUser();
  return UserRights(console).held() ? console : effectiveUser();
}

std::optional<User> consoleUserOwning(const std::string& path) {
  auto console = consoleUser();
  return console && console->hasInHome(path) ? console : std::nullopt;
}

std::optional<User> userOwning(const std::string& path) {
  if (auto console = consoleUserOwning(path)) return console;
  // From the top, so that no link of the user's is followed on the way.
  for (std::size_t end = 0; end != std::string::npos;) {
    end = path.find('/', end + 1);
    const auto folder = fileInfo(path.substr(0, end), Links::follow);
    if (!folder) break;
    auto user = folder->owner != kRootUser ? findUser(folder->owner) : std::nullopt;
    if (!user) continue;
    const auto home = fileInfo(user->home, Links::follow);
    if (home && home->identity == folder->identity) return user;
  }
  return std::nullopt;
}

UserRights::UserRights(const std::optional<User>& user) {
  if (!user) return;
  if (const UserId current = fileSystemUser(); current != user->id) {
    former_ = Former{current, static_cast<GroupId>(::setfsgid(kQueryOnly)), threadGroups()};
    // This setting, too, is lost at every change of ids.
    ::prctl(PR_GET_PDEATHSIG, &former_->parentDeathSignal);
    dumpSetting.enter();
    ::setfsuid(user->id);
    if (fileSystemUser() != user->id) return;
    ::setfsgid(user->group);
    setThreadGroups(user->groups);
  }
  held_ = true;
}

UserRights::~UserRights() {
  if (!former_) return;
  if (held_) {
    ::setfsuid(former_->user);
    ::setfsgid(former_->group);
    setThreadGroups(former_->groups);
    ::prctl(PR_SET_PDEATHSIG, former_->parentDeathSignal);
  }
  dumpSetting.leave();
}

}  // namespace talvo::os
