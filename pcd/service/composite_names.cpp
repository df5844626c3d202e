// The composite forms of the service's operations, each of which composes its names and calls the
// plain form.

#include "pcd/service/pcd_service.h"

namespace talvo::pcd {

using std::string;

string ComposeSubDomainName(const string& first, const string& second) {
  return second.empty() ? first : first + "{|}" + second;
}

PCDServiceStatus PCDService::ValueForCompositeKeyInSubDomain(string& value, const string& key1,
                                                             const string& key2, const string& hive,
                                                             std::uint32_t bufferSize,
                                                             PCDStoreKind useCache) {
  return ValueForKeyInSubDomain(value, ComposeSubDomainName(key1, key2), hive, bufferSize, useCache,
                                /*freshSession=*/false);
}

PCDServiceStatus PCDService::ValueForKeyInCompositeSubDomain(string& value, const string& key,
                                                             const string& hive1,
                                                             const string& hive2,
                                                             std::uint32_t bufferSize,
                                                             PCDStoreKind useCache) {
  return ValueForKeyInSubDomain(value, key, ComposeSubDomainName(hive1, hive2), bufferSize,
                                useCache, /*freshSession=*/false);
}

PCDServiceStatus PCDService::ValueForCompositeKeyInCompositeSubDomain(
    string& value, const string& key1, const string& key2, const string& hive1, const string& hive2,
    std::uint32_t bufferSize, PCDStoreKind useCache) {
  return ValueForKeyInSubDomain(value, ComposeSubDomainName(key1, key2),
                                ComposeSubDomainName(hive1, hive2), bufferSize, useCache,
                                /*freshSession=*/false);
}

PCDServiceStatus PCDService::SetValueForKeyInCompositeSubDomain(const string& value,
                                                                const string& key,
                                                                const string& hive1,
                                                                const string& hive2,
                                                                PCDStoreKind useCache) {
  return SetValueForKeyInSubDomain(value, key, ComposeSubDomainName(hive1, hive2), useCache);
}

PCDServiceStatus PCDService::SetValueForCompositeKeyInSubDomain(const string& value,
                                                                const string& key1,
                                                                const string& key2,
                                                                const string& hive,
                                                                PCDStoreKind useCache) {
  return SetValueForKeyInSubDomain(value, ComposeSubDomainName(key1, key2), hive, useCache);
}

PCDServiceStatus PCDService::SetValueForCompositeKeyInCompositeSubDomain(
    const string& value, const string& key1, const string& key2, const string& hive1,
    const string& hive2, PCDStoreKind useCache) {
  return SetValueForKeyInSubDomain(value, ComposeSubDomainName(key1, key2),
                                   ComposeSubDomainName(hive1, hive2), useCache);
}

PCDServiceStatus PCDService::RemoveCompositeKeyInSubDomain(const string& key1, const string& key2,
                                                           const string& hive,
                                                           PCDStoreKind useCache) {
  return RemoveKeyInSubDomain(ComposeSubDomainName(key1, key2), hive, useCache);
}

PCDServiceStatus PCDService::RemoveKeyInCompositeSubDomain(const string& key, const string& hive1,
                                                           const string& hive2,
                                                           PCDStoreKind useCache) {
  return RemoveKeyInSubDomain(key, ComposeSubDomainName(hive1, hive2), useCache);
}

PCDServiceStatus PCDService::RemoveCompositeKeyInCompositeSubDomain(const string& key1,
                                                                    const string& key2,
                                                                    const string& hive1,
                                                                    const string& hive2,
                                                                    PCDStoreKind useCache) {
  return RemoveKeyInSubDomain(ComposeSubDomainName(key1, key2), ComposeSubDomainName(hive1, hive2),
                              useCache);
}

PCDServiceStatus PCDService::AllKeysInCompositeSubDomain(std::vector<string>& keys,
                                                         const string& hive1, const string& hive2,
                                                         PCDStoreKind useCache) {
  return AllKeysInSubDomain(keys, ComposeSubDomainName(hive1, hive2), useCache);
}

}  // namespace talvo::pcd
