#include "pcd/service/status_mapping.h"

#include <span>

#include "pcd/pcf/result.h"
#include "pcd/service/store_error.h"
#include "pcd/slcache/status.h"

namespace talvo::pcd {
namespace {

constexpr bool kExpected = false;
constexpr bool kUnusual = true;

struct Row {
  constexpr Row(std::int32_t only, MappedStatus mapped) : Row(only, only, mapped) {}
  constexpr Row(std::int32_t first, std::int32_t last, MappedStatus mapped)
      : first(first), last(last), mapped(mapped) {}

  std::int32_t first;
  std::int32_t last;
  MappedStatus mapped;
};

constexpr Row kMasterRows[] = {
    {pcf::kOk, {kPCDSuccess, kExpected}},
    {pcf::kInvalidArgument, {kPCDBadArgument, kExpected}},
    {pcf::kNotFound, {kPCDMasterNotFound, kExpected}},
    {pcf::kNoKey, {kPCDNoSuchValue, kExpected}},
    {pcf::kNoDefaultKey, {kPCDUnexpected, kExpected}},
    {pcf::kUnavailable, {kPCDUnavailable, kUnusual}},
    {pcf::kInternalError, pcf::kNoMemory, {kPCDInternalError, kUnusual}},
    {pcf::kOpenFailed, pcf::kInvalidDocument, {kPCDBadConfiguration, kUnusual}},
    {pcf::kNotAnElement, pcf::kNoCode, {kPCDNoSuchValue, kUnusual}},
    {pcf::kReserved, {kPCDReserved, kUnusual}},
    {pcf::kWriteFailed, {kPCDNotWritable, kUnusual}},
};

// The first row that fits counts. Bare numbers belong to the cache store's range of codes, but no
// operation answers them and they have no name.
constexpr Row kCacheRows[] = {
    {slcache::kOk, {kPCDSuccess, kExpected}},
    {slcache::kInvalidArgument, {kPCDBadArgument, kExpected}},
    {slcache::kNotFound, {kPCDNoSuchValue, kExpected}},
    {slcache::kNoDocument, {kPCDCacheFileError, kExpected}},
    {65535, {kPCDUnexpected, kExpected}},
    {1, {kPCDUnavailable, kUnusual}},
    {slcache::kException, 3, {kPCDInternalError, kUnusual}},
    {slcache::kNullArgument, 6, {kPCDBadArgument, kUnusual}},
    {slcache::kNoMemory, {kPCDInternalError, kUnusual}},
    {slcache::kSyncFailed, {kPCDSyncFailed, kUnusual}},
    {slcache::kNoMemoryToRead, {kPCDInternalError, kUnusual}},
    {slcache::kUnreadable, {kPCDUnexpected, kUnusual}},
    {789, {kPCDUnexpected, kUnusual}},
    {793, {kPCDUnexpected, kUnusual}},
    {768, slcache::kNoStoreFolder, {kPCDCacheFileError, kUnusual}},
};

MappedStatus lookUp(std::span<const Row> rows, std::int32_t code) {
  for (const Row& row : rows) {
    if (code >= row.first && code <= row.last) return row.mapped;
  }
  return {kPCDUnexpected, kUnusual};
}

PCDServiceStatus reported(MappedStatus mapped, std::int32_t code, StoreNumber store) {
  if (mapped.unusual) ReportStoreError(code, store);
  return mapped.status;
}

}  // namespace

MappedStatus mapMasterResult(std::int32_t result) {
  return lookUp(kMasterRows, result);
}

MappedStatus mapCacheStatus(std::int32_t status) {
  return lookUp(kCacheRows, status);
}

PCDServiceStatus PCFStatusToServiceStatus(std::int32_t result) noexcept {
  return reported(mapMasterResult(result), result, StoreNumber::master);
}

PCDServiceStatus CacheStatusToServiceStatus(std::int32_t status) noexcept {
  return reported(mapCacheStatus(status), status, StoreNumber::cache);
}

}  // namespace talvo::pcd
