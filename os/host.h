// The process that loaded the library. Any thread may call these.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace talvo::os {

// Empty for a variable that is not set, and in a set-user-id host, whose caller is not trusted.
std::optional<std::string> environmentValue(const char* name);

// Also after the file has been removed or replaced.
std::optional<std::string> executablePath();

// The X.app around an executable in X.app/Contents/<any folder>/, else the executable's folder.
std::optional<std::string> mainBundlePath();

// Where a bundle keeps its private and then its shared frameworks. The folders need not exist.
std::vector<std::string> bundleFrameworkFolders(const std::string& bundle);

// Whether the path leads to a folder whose name ends in .app, .bundle or .framework.
bool isFilePackage(const std::string& path);

// The file that this code was loaded from, as the dynamic loader names it.
std::optional<std::string> ownImagePath();

// Closes a handle of the dynamic loader. Answers the loader's complaint, or nothing on success.
std::optional<std::string> closeLibrary(void* handle);

}  // namespace talvo::os
