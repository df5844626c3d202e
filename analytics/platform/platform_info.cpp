/*
 * Collects facts about time, system and process from the os layer and gives them the form that
 * events use.
 */
#include "analytics/platform/platform_info.h"

#include "foundation/util/folders.h"
#include "foundation/util/strings.h"
#include "os/clock.h"
#include "os/host.h"

namespace talvo::qrm::analytics {

bool currentIsoTime(std::string& out) {
  formatIsoTime(os::utcTime(std::time(nullptr)), out);
  return true;
}

void formatIsoTime(const std::tm& time, std::string& out) {
  char text[32];
  // std::tm counts years from 1900 and months from 0, so 115 and 5 become 2015-06. It holds no
  // fraction of a second, hence the constant 0. The "Z" is fixed, so the caller must pass UTC.
  formatString(text, sizeof text, "%4d-%02d-%02dT%02d:%02d:%02d.%03dZ", time.tm_year + 1900,
               time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec, 0);
  out = text;
}

bool getOSVersion(OSVersion& out) {
  const auto version = os::systemVersion();
  if (version) out = *version;
  return version.has_value();
}

bool formatOSVersion(const OSVersion& version, std::string& out) {
  out = "Mac OS " + std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
        std::to_string(version.patch);
  return true;
}

bool getBitness(int& out) {
  const auto machine = os::machineType();
  // Whatever is not "i386" counts as 64, such as "x86_64" or "arm64".
  if (machine) out = *machine == "i386" ? 32 : 64;
  return machine.has_value();
}

bool getExecutablePath(std::string& out) {
  auto path = os::executablePath();
  if (!path || path->size() >= kPathBufferSize) return false;
  out = std::move(*path);
  return true;
}

}  // namespace talvo::qrm::analytics
