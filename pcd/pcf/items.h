// The content of configuration files, in memory.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace talvo::pcf {

// In ascending byte order, and searched without copying the name.
template <typename Value>
using ByName = std::map<std::string, Value, std::less<>>;

using KeyMap = ByName<std::string>;
using SubDomainMap = ByName<KeyMap>;

// An item that no operation shows or changes. It is kept only to be written back.
struct ProtectedItem {
  std::string value;
  std::string mark;  // The value of its "protected" attribute.
};

using ProtectedKeyMap = ByName<ProtectedItem>;
using ProtectedSubDomainMap = ByName<ProtectedKeyMap>;

// What one file holds.
struct Configuration {
  std::string payloadCode;  // The name of the payload's own subdomain.
  SubDomainMap items;
  ProtectedSubDomainMap protectedItems;  // Has no entry for a subdomain without such items.
};

}  // namespace talvo::pcf
