// Facts about the machine, read anew at each call. Any thread may call these.
#pragma once

#include <cstdint>
#include <optional>

namespace talvo::os {

struct SystemVersion {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t patch = 0;
};

// VERSION_ID of etc/os-release, with 0 for the numbers that it leaves out. Empty without it.
std::optional<SystemVersion> systemVersion();

}  // namespace talvo::os
