// Facts about the machine, read anew at each call. Any thread may call these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvo::os {

struct SystemVersion {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t patch = 0;
};

// VERSION_ID of etc/os-release, with 0 for the numbers that it leaves out. Empty without it.
std::optional<SystemVersion> systemVersion();

// The kind of processor, such as "x86_64".
std::optional<std::string> machineType();

// The name of each living process that this one may see. The system keeps 15 characters of it.
std::vector<std::string> runningProcessNames();

}  // namespace talvo::os
