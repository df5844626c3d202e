// From the user's languages to the locales that products come in. Any thread may call these.
#pragma once

#include <string>
#include <string_view>

namespace talvo::qrm::analytics {

// The locale of the first preferred language that has one. When none has, `out` keeps its text, or
// becomes "en_US" if it is empty. Always true.
bool getPreferredLocale(std::string& out);

// Tries ever shorter and plainer forms of a tag such as "zh-Hans-CN". False leaves `out` untouched.
bool lookupLocale(std::string_view tag, std::string& out);

}  // namespace talvo::qrm::analytics
