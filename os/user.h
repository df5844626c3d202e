// Who the process is, who sits at the console, and how root works on that user's behalf.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvo::os {

using UserId = std::uint32_t;
using GroupId = std::uint32_t;

inline constexpr UserId kRootUser = 0;

struct User {
  UserId id = 0;
  GroupId group = 0;
  std::vector<GroupId> groups;
  std::string home;  // From the password entry, under TALVO_ROOT.

  bool hasInHome(const std::string& path) const;
};

bool isRoot();

// The user whose rights the calling thread reaches files with: its own, or that of a UserRights
// scope.
UserId fileSystemUser();

// Empty for a user without a password entry.
std::optional<User> effectiveUser();

// The active user of seat0; with TALVO_ROOT set, the owner of its dev/console. Empty for nobody.
std::optional<User> consoleUser();

// Whose per-user folders the process uses: the console user's where it may act for that user, else
// those of its own effective user.
std::optional<User> servedUser();

// The console user, when the path lies in that user's home.
std::optional<User> consoleUserOwning(const std::string& path);

// The same, or else any user but root whose home the path leads through, under whatever name: a
// path may have been chosen while its user was still at the console.
std::optional<User> userOwning(const std::string& path);

// While it lives, the calling thread reaches files with a user's rights: what it creates belongs to
// that user, and no link leads it to a file that the user could not touch. The host's other threads
// and its effective user id are not affected. Scopes may nest. Start no thread inside one, since a
// new thread would keep the rights for good.
class UserRights {
 public:
  // Changes nothing for an empty user, and where the process may not act for the user.
  explicit UserRights(const std::optional<User>& user);
  ~UserRights();

  UserRights(const UserRights&) = delete;
  UserRights& operator=(const UserRights&) = delete;

  // Whether the thread has the user's rights, by a switch or because they are its own.
  bool held() const { return held_; }

 private:
  struct Former {
    UserId user = 0;
    GroupId group = 0;
    std::vector<GroupId> groups;
    int parentDeathSignal = 0;
  };

  std::optional<Former> former_;
  bool held_ = false;
};

}  // namespace talvo::os
