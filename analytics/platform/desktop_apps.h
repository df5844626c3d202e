// Whether the desktop application Verdance and its background service Helmsway are installed and
// running. Any thread may call these, and each fact is read anew.
#pragma once

#include <string>

namespace talvo::qrm::analytics {

bool isDesktopAppInstalled();
bool isDesktopServiceInstalled();

// Empty when the marker file is missing or names no version.
std::string getDesktopAppVersion();
std::string getDesktopServiceVersion();

// The application comes first, then the service: "10", or "3.2,4.0.1".
std::string getInstalledFlags();
std::string getRunningFlags();
std::string getInstalledVersions();

// Always true.
bool assignCString(const char* text, std::string& out);

}  // namespace talvo::qrm::analytics
