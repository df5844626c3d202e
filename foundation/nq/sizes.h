// Lengths are 32 bits wide, so they are added and multiplied in 64 bits and narrowed here.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/nq/places.h"
#include "talvo/foundation/exceptions.h"

namespace talvo::nq {

// A size that does not fit fails as the allocation at `place` would.
inline std::uint32_t checkedSize(std::uint64_t size, Place place) {
  ensure(std::in_range<std::uint32_t>(size), kNqAllocationFailed, place.file, place.line);
  return static_cast<std::uint32_t>(size);
}

}  // namespace talvo::nq
