#include "os/clock.h"

namespace talvo::os {

std::tm localTime(std::time_t seconds) {
  std::tm calendar{};
  return ::localtime_r(&seconds, &calendar) != nullptr ? calendar : std::tm{};
}

std::tm utcTime(std::time_t seconds) {
  std::tm calendar{};
  return ::gmtime_r(&seconds, &calendar) != nullptr ? calendar : std::tm{};
}

}  // namespace talvo::os
