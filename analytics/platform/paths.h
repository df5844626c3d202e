// Paths, and the folders of the user at the console. Any thread may call these.
#pragma once

#include <optional>
#include <string>

#include "os/user.h"

namespace talvo::qrm::analytics {

// The text after the last "/", or all of it. Always true.
bool lastPathComponent(const std::string& path, std::string& out);

// Drops the last component: "a" gives "", and "/" stays. Always true.
bool parentDirectory(std::string& path);

// True for an empty path as well.
bool fileExists(const std::string& path);

// Creates the last level only. True also when the name is taken.
bool createFolder(const std::string& path);

// Creates the folder when it is missing. False, with `out` untouched, when that cannot be done.
bool getUserAppSupportFolder(std::string& out,
                             const std::optional<os::User>& user = os::servedUser());

// The user's Library followed by "/Logs/", or empty when there is no Library. Always 0.
int getUserLogsFolder(std::string& out);

}  // namespace talvo::qrm::analytics
