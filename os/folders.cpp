#include "os/folders.h"

#include <array>

#include "os/file_system.h"
#include "os/host.h"

namespace talvo::os {
namespace {

constexpr Mode kPublicFolderMode = 0755;
constexpr Mode kPrivateFolderMode = 0700;

// Both in the order of their enumeration.
constexpr std::array kMachineFolders = {"/var/lib", "/Applications", "/Applications/Utilities",
                                        "/usr/local/lib", "/usr/lib"};
constexpr std::array kUserFolders = {"", "/Library", "/Library/Application Support",
                                     "/Library/Frameworks"};

std::optional<std::string> reach(std::string path, IfMissing ifMissing, Mode mode) {
  if (hasType(path, FileType::folder, Links::follow)) return path;
  if (ifMissing == IfMissing::create && makeFolders(path, mode)) return path;
  return std::nullopt;
}

}  // namespace

std::string underRoot(std::string_view path) {
  return environmentValue("TALVO_ROOT").value_or("").append(path);
}

std::optional<std::string> findFolder(MachineFolder folder, IfMissing ifMissing) {
  return reach(underRoot(kMachineFolders[static_cast<std::size_t>(folder)]), ifMissing,
               kPublicFolderMode);
}

std::optional<std::string> findFolder(UserFolder folder, const std::optional<User>& user,
                                      IfMissing ifMissing) {
  if (!user) return std::nullopt;
  const UserRights rights(user);
  // The home comes first and on its own, because the levels above it are shared with other users.
  if (!reach(user->home, ifMissing, kPublicFolderMode)) return std::nullopt;
  return reach(user->home + kUserFolders[static_cast<std::size_t>(folder)], ifMissing,
               kPrivateFolderMode);
}

}  // namespace talvo::os
