// Giving a product database and its folder their owner and modes through a folder already held.
#pragma once

#include <string>

#include "os/held_name.h"

namespace talvo::productdb {

// What tarniSetDbAccess does, for the folder that `folder` holds, reached at `folderPath`, and the
// file of that name in it, without walking to the folder again. Want of memory leaves the access
// as it was.
void setDbAccessIn(const os::Result<os::HeldName>& folder, const std::string& folderPath,
                   const std::string& fileName, bool shared);

}  // namespace talvo::productdb
