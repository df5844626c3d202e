#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace talvo::os {

// The monostate stands for a value of any other type, such as a list.
using Preference = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

// A member of the JSON object in Library/Preferences/<executable's name>.json of the effective
// user's home, read anew at each call. Empty when the key or a usable file is missing.
std::optional<Preference> hostPreference(const std::string& key);

}  // namespace talvo::os
