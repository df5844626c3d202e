#include <cstring>

#include "foundation/services/string_list.h"
#include "pcd/service/pcd_service.h"
#include "talvo/pcd.h"

namespace {

constexpr std::uint32_t kTypeCode = 0;

}  // namespace

_KestraPCDService* PCDServiceGetShared(const char* configPath) try {
  return talvo::pcd::PCDService::GetShared(configPath);
} catch (...) {
  return nullptr;
}

std::uint32_t PCDServiceTypeCode() {
  return kTypeCode;
}

PCDServiceStatus PCDServiceValueForKeyInSubDomain(_KestraPCDService* service, char* buffer,
                                                  std::uint32_t size, const char* key,
                                                  const char* hive, PCDStoreKind useCache,
                                                  bool freshSession) try {
  if (service == nullptr || buffer == nullptr || key == nullptr || hive == nullptr) {
    return kPCDBadArgument;
  }
  auto& [value, keyString, hiveString] = static_cast<talvo::pcd::PCDService*>(service)->flatRead();
  const PCDServiceStatus status = service->ValueForKeyInSubDomain(
      value, keyString = key, hiveString = hive, size, useCache, freshSession);
  if (status != kPCDSuccess) return status;
  if (value.size() >= size) return kPCDBufferTooSmall;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return kPCDSuccess;
} catch (...) {
  return kPCDUnexpected;
}

PCDServiceStatus PCDServiceSetValueForKeyInSubDomain(_KestraPCDService* service, const char* value,
                                                     const char* key, const char* hive,
                                                     PCDStoreKind useCache) try {
  if (service == nullptr || value == nullptr || key == nullptr || hive == nullptr) {
    return kPCDBadArgument;
  }
  return service->SetValueForKeyInSubDomain(value, key, hive, useCache);
} catch (...) {
  return kPCDUnexpected;
}

PCDServiceStatus PCDServiceAllSubDomains(_KestraPCDService* service, _KestraStringList* list,
                                         PCDStoreKind useCache) try {
  if (service == nullptr || list == nullptr) return kPCDBadArgument;
  std::vector<std::string> hives;
  const PCDServiceStatus status = service->AllSubDomains(hives, useCache);
  if (status != kPCDSuccess) return status;
  // Not StringListAppend, which would pass a list that lacks a name for complete.
  list->AppendAll(std::move(hives));
  return kPCDSuccess;
} catch (...) {
  return kPCDUnexpected;
}
