#pragma once

#include <cstdint>

namespace wexa {

// The level of a record, and the threshold of a target, which writes the records at or above it.
// Any other number is accepted too, and is named "ALL" in records.
enum Log_Level : std::int32_t {
  kTrace = 10,
  kDebug = 20,
  kInfo = 30,
  kWarn = 40,
  kError = 50,
  kFatal = 60,
  kNone = 70,
};

}  // namespace wexa
