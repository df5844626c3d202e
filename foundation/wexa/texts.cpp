// The helpers for times and texts.

#include <chrono>
#include <ctime>

#include "foundation/util/strings.h"
#include "os/clock.h"
#include "os/system.h"
#include "talvo/foundation/log_utilities.h"

namespace wexa {

int getCurrentTime(TimeOfDay& time) {
  using namespace std::chrono_literals;
  // One reading serves both parts, so they belong together: 1.25 seconds give 1 and 250000.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  time = {now / 1s, static_cast<std::int32_t>(now % 1s / 1us)};
  return 0;
}

bool getDatetime(std::string& output) {
  const std::tm now = talvo::os::localTime(std::time(nullptr));
  char text[256];
  // Dashes instead of slashes and colons, since appendTimeStampToFile puts this into a file name.
  if (std::strftime(text, sizeof text, "%m-%d-%Y %H-%M-%S", &now) == 0) return false;
  output = text;
  return true;
}

// Uses up the list, so a caller who needs it again must copy it first. A missing argument or a
// size of zero gives 0 and leaves the buffer untouched.
int getLogMessage(char* buffer, std::size_t size, const char* format, va_list* arguments) {
  if (buffer == nullptr || size == 0 || format == nullptr || arguments == nullptr) return 0;
  return talvo::formatStringV(buffer, size - 1, format, *arguments);
}

std::string getStringFromInt(int number) {
  return std::to_string(number);
}

bool utilGetCurrentOSVersion(std::int32_t& major, std::int32_t& minor, std::int32_t& patch) {
  const auto version = talvo::os::systemVersion();
  // The three outputs keep their values when the version is unknown.
  if (!version) return false;
  major = version->major;
  minor = version->minor;
  patch = version->patch;
  return true;
}

}  // namespace wexa
