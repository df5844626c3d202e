#pragma once

#include <string>

namespace talvo::qrm::analytics {

// What a client finds out once about where it runs. A fact that cannot be had is empty.
struct HostFacts {
  std::string osVersion;  // "Mac" when the version cannot be read.
  std::string bitness;
  std::string locale;
  std::string executableName;
};

HostFacts readHostFacts();

}  // namespace talvo::qrm::analytics
