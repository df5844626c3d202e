// What an event says about its time, its machine and its host. Any thread may call these. Each fact
// is read anew, and `out` is written only on success.
#pragma once

#include <ctime>
#include <string>

#include "os/system.h"

namespace talvo::qrm::analytics {

using OSVersion = os::SystemVersion;

// UTC in the form 2015-06-01T12:00:00.000Z; the milliseconds are always zero. Always true.
bool currentIsoTime(std::string& out);
void formatIsoTime(const std::tm& time, std::string& out);

bool getOSVersion(OSVersion& out);

// The form that the ingest service knows on every platform: "Mac OS 10.11.6". Always true.
bool formatOSVersion(const OSVersion& version, std::string& out);

// 32 or 64: that of the machine, not of this process.
bool getBitness(int& out);

// False for a path that does not fit a PathBuffer.
bool getExecutablePath(std::string& out);

}  // namespace talvo::qrm::analytics
