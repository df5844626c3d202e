// Alias text: a lasting reference to a file or folder, as one line of base64. Any thread may call
// these. They change `out` only when they answer true.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "talvo/export.h"

// The alias text of what the path leads to.
TALVO_API bool pdbiGetAliasDataForFile(const std::string& path, std::string& out);

// Where that file is now, even under another name in the same folder; failing that, the file that
// has taken its name. False for a text that is no alias, and for a path of 1024 bytes or more.
TALVO_API bool pdbiGetAliasDataStringToPath(const std::string& text, std::string& out);

// Each character's value as a base64 digit, and 0 for a character that is none.
TALVO_API extern const std::array<unsigned char, 256> base64Code;

namespace Kestra {

// Reads "+", "/" and the characters from "0" to "z" in groups of four, and skips all others. False
// for a last group that is incomplete, and for padding that is not at the end of a group.
TALVO_API bool Base64Decode(const std::string& text, std::vector<unsigned char>& out);

}  // namespace Kestra
