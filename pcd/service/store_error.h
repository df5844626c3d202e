// The error events that tell of failures of the stores.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace talvo::pcd {

// Also the key by which the analytics service throttles the events.
enum class StoreNumber : std::uint32_t { master = 1, cache = 2 };

std::map<std::string, std::string> makeStoreErrorEvent(std::int32_t code, StoreNumber store);

// Hands the event to the analytics service, whatever becomes of it there.
void ReportStoreError(std::int32_t code, StoreNumber store) noexcept;

}  // namespace talvo::pcd
