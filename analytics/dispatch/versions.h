#pragma once

#include <string_view>

namespace talvo::qrm::analytics {

// Orders dotted versions: -1 when `a` is the older, 1 when it is the newer, else 0. A missing
// component counts as 0, and the empty text is older than any other.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace talvo::qrm::analytics
