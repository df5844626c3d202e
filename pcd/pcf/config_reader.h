#pragma once

#include <string>

#include "os/file_system.h"
#include "pcd/pcf/items.h"
#include "pcd/pcf/result.h"

namespace talvo::pcf {

// Reads a file into an empty configuration, which is of no use after a failure. Sets
// `codeFromDefaultKey` when an element is named by its own item "defaultTalvoCode", even if a later
// element fails.
PCFClientResult readConfigFile(const std::string& path, os::Links links,
                               Configuration& configuration, bool& codeFromDefaultKey);

}  // namespace talvo::pcf
