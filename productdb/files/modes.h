// The modes of the product databases and their folders.
#pragma once

#include "os/file_system.h"

namespace talvo::productdb {

inline constexpr os::Mode kFileMode = 0644;
inline constexpr os::Mode kFolderMode = 0755;
inline constexpr os::Mode kSharedFileMode = 0666;
inline constexpr os::Mode kSharedFolderMode = 01777;
inline constexpr os::Mode kNewFolderMode = 0775;

}  // namespace talvo::productdb
