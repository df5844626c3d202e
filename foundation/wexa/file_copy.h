#pragma once

#include <string>

namespace talvo {

enum class IfTaken { fail, overwrite };

// wexa::copyContentOfFileToFile, with a choice for a destination that exists.
bool copyLogFile(const std::string& from, const std::string& to, IfTaken ifTaken);

}  // namespace talvo
