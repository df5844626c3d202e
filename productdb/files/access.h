// Giving a product database and its folder their owner and modes through a folder already held.
#pragma once

#include <string>

#include "os/held_name.h"
#include "talvo/productdb/result.h"

namespace talvo::productdb {

// What tarniSetDbAccess does, for the folder that `folder` holds, reached at `folderPath`, and the
// file of that name in it, without walking to the folder again, and what it answers: tarnOK, or
// tarnNoMemory where want of memory may have left the access half set.
tarnResult setDbAccessIn(const os::Result<os::HeldName>& folder, const std::string& folderPath,
                         const std::string& fileName, bool shared);

}  // namespace talvo::productdb
