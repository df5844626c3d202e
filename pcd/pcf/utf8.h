#pragma once

#include <string_view>

namespace talvo::pcf {

// False for stray and missing bytes, overlong forms, surrogates and anything above U+10FFFF.
bool isValidUtf8(std::string_view text);

}  // namespace talvo::pcf
