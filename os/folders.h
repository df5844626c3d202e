// Where things lie on this platform. Any thread may call these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "os/user.h"

namespace talvo::os {

enum class MachineFolder {
  applicationSupport,
  applications,
  utilities,
  localFrameworks,
  systemFrameworks,
};

enum class UserFolder { home, library, applicationSupport, frameworks };

enum class IfMissing { fail, create };

// The one folder that TALVO_ROOT does not move.
inline constexpr std::string_view kTemporaryFolder = "/tmp";

// An absolute path with the environment's TALVO_ROOT, read anew at each call, in front of it.
std::string underRoot(std::string_view path);

// The folder's path without a trailing slash. Empty when no folder is there, or none can be made.
std::optional<std::string> findFolder(MachineFolder folder, IfMissing ifMissing);

// The same for a user's folder, found and made with that user's rights. Empty without a user.
std::optional<std::string> findFolder(UserFolder folder, const std::optional<User>& user,
                                      IfMissing ifMissing);

}  // namespace talvo::os
