// The folder "PCF", in which each payload has its configuration file, and the names in it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os/status.h"

namespace talvo::pcf {

// 38 characters in braces, whatever they are. Only such a payload code names a file.
bool isBracedGuid(std::string_view text);

// The path of "<code>.<secondPart>.xml". Empty unless the code is a braced GUID and there is a
// second part, and when either could lead out of the folder.
std::string makeConfigFilePath(std::string_view code, std::string_view secondPart);

// A failure shows when a file is written there.
void makePCFFolder();

struct ConfigFolderEntry {
  std::string name;
  std::string path;
};

// In the order of the file system, without the temporary files of commits.
os::Result<std::vector<ConfigFolderEntry>> listConfigFolder();

}  // namespace talvo::pcf
