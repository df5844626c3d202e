// A lasting reference to a file or folder, as bytes that can be stored. Any thread may call these.
#pragma once

#include <string>
#include <string_view>

#include "os/status.h"

namespace talvo::os {

// The record of what the path leads to.
Result<std::string> makeAlias(const std::string& path);

// The path of the same file, under whatever name it now has in its folder; else of the file that
// has taken its name, as happens when one is saved by replacement. Fails with invalid_argument for
// bytes that are no record.
Result<std::string> resolveAlias(std::string_view record);

}  // namespace talvo::os
