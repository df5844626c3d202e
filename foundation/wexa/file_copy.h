#pragma once

#include <string>

#include "os/file.h"
#include "os/held_name.h"

namespace talvo {

enum class IfTaken { fail, overwrite };

// Copies the open `source`, from its start, to the name `to`. A copy that is made is no more open
// to others than the source; one that fails is removed again.
bool copyLogFile(os::File& source, const os::HeldName& to, IfTaken ifTaken);

// wexa::copyContentOfFileToFile, with a choice for a destination that exists. Both paths are
// reached through the held walk.
bool copyLogFile(const std::string& from, const std::string& to, IfTaken ifTaken);

}  // namespace talvo
