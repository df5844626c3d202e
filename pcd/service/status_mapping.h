// From the stores' own results to the service's. An unusual result is also reported as an error
// event, which never changes the answer.
#pragma once

#include <cstdint>

#include "talvo/pcd/status.h"

namespace talvo::pcd {

struct MappedStatus {
  PCDServiceStatus status;
  bool unusual;
};

// The tables alone, which report nothing.
MappedStatus mapMasterResult(std::int32_t result);
MappedStatus mapCacheStatus(std::int32_t status);

PCDServiceStatus PCFStatusToServiceStatus(std::int32_t result) noexcept;
PCDServiceStatus CacheStatusToServiceStatus(std::int32_t status) noexcept;

}  // namespace talvo::pcd
