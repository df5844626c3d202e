// How long the paths of the product databases may grow.
#pragma once

#include <cstddef>

namespace talvo::productdb {

// What tarniPathAppend joins at most, the two parts together.
inline constexpr std::size_t kMostJoinedBytes = 1024;

}  // namespace talvo::productdb
