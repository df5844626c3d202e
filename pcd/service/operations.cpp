// The service's operations in their plain forms.

#include "pcd/service/pcd_service.h"
#include "pcd/service/status_mapping.h"
#include "pcd/service/store_error.h"

namespace talvo::pcd {
namespace {

constexpr char kTestHive[] = "__PCD_SD";
constexpr char kTestKey[] = "__PCD_TK";
constexpr char kTestValue[] = "__PCD_TV";

constexpr std::int32_t kStoreDidNotOpen = 1;

constexpr char kDriverKey[] = "DefaultDriverPayload";
constexpr std::uint32_t kDriverBufferSize = 128;

// The stores take terminated texts, and would act on what stands before the NUL.
bool holdsNul(const std::string& text) {
  return text.find('\0') != std::string::npos;
}

}  // namespace

using std::string;

PCDServiceStatus PCDService::OpenMasterPCD() {
  return OpenMasterStore() != nullptr ? kPCDSuccess : PCFStatusToServiceStatus(pcf::kUnavailable);
}

PCDServiceStatus PCDService::OpenPCD(PCDStoreKind kind) {
  if (kind == kPCDMasterStore) return OpenMasterPCD();
  if (kind != kPCDCacheStore) return kPCDBadArgument;
  if (OpenCacheStore() != nullptr) return kPCDSuccess;
  ReportStoreError(kStoreDidNotOpen, StoreNumber::cache);
  return kPCDUnavailable;
}

PCDServiceStatus PCDService::TestWrite() {
  if (OpenMasterStore() == nullptr) return kPCDSuccess;
  const auto status = SetValueForKeyInSubDomain(kTestValue, kTestKey, kTestHive, kPCDMasterStore);
  return status != kPCDSuccess ? status
                               : RemoveKeyInSubDomain(kTestKey, kTestHive, kPCDMasterStore);
}

PCDServiceStatus PCDService::IsCacheWritable() {
  return CacheAccess(OpenCacheStore(), cacheLock_, log_).isWritable() ? kPCDSuccess
                                                                      : kPCDNotWritable;
}

PCDServiceStatus PCDService::ValueForKeyInSubDomain(string& value, const string& key,
                                                    const string& hive, std::uint32_t bufferSize,
                                                    PCDStoreKind useCache, bool freshSession) {
  if (freshSession) return readFresh(value, key, hive, bufferSize, useCache);
  return std::visit(
      [&](const auto& store) { return store.read(value, key.c_str(), hive.c_str(), bufferSize); },
      SelectStore(useCache));
}

PCDServiceStatus PCDService::readFresh(string& value, const string& key, const string& hive,
                                       std::uint32_t bufferSize, PCDStoreKind useCache) {
  log_(kKestraLogDebug, "Using fresh session in ValueForKeyInSubDomain");
  if (useCache == kPCDMasterStore) {
    MasterHandle session;
    if (const auto result = createSession(session); !session) {
      return PCFStatusToServiceStatus(result);
    }
    return MasterAccess(session.get(), log_).read(value, key.c_str(), hive.c_str(), bufferSize);
  }

  CacheHandle cache;
  if (const auto status = openCache(cache); !cache) return CacheStatusToServiceStatus(status);
  return CacheAccess(cache.get(), cacheLock_, log_)
      .read(value, key.c_str(), hive.c_str(), bufferSize);
}

PCDServiceStatus PCDService::SetValueForKeyInSubDomain(const string& value, const string& key,
                                                       const string& hive, PCDStoreKind useCache) {
  if (holdsNul(value) || holdsNul(key) || holdsNul(hive)) return kPCDBadArgument;
  return std::visit(
      [&](const auto& store) { return store.set(value.c_str(), key.c_str(), hive.c_str()); },
      SelectStore(useCache));
}

PCDServiceStatus PCDService::RemoveKeyInSubDomain(const string& key, const string& hive,
                                                  PCDStoreKind useCache) {
  if (holdsNul(key) || holdsNul(hive)) return kPCDBadArgument;
  return std::visit([&](const auto& store) { return store.removeKey(key.c_str(), hive.c_str()); },
                    namedStore(useCache));
}

PCDServiceStatus PCDService::RemoveAllKeysInSubDomain(const string& hive, PCDStoreKind useCache) {
  if (holdsNul(hive)) return kPCDBadArgument;
  return std::visit([&](const auto& store) { return store.removeHive(hive.c_str()); },
                    namedStore(useCache));
}

PCDServiceStatus PCDService::AllKeysInSubDomain(std::vector<string>& keys, const string& hive,
                                                PCDStoreKind useCache) {
  return std::visit([&](const auto& store) { return store.listKeys(keys, hive.c_str()); },
                    SelectStore(useCache));
}

PCDServiceStatus PCDService::AllSubDomains(std::vector<string>& hives, PCDStoreKind useCache) {
  return std::visit([&](const auto& store) { return store.listHives(hives); },
                    SelectStore(useCache));
}

PCDServiceStatus PCDService::HasHive(const string& hive) {
  if (OpenMasterStore() == nullptr) return kPCDNoMasterStore;

  std::vector<string> keys;
  PCDServiceStatus status = AllKeysInSubDomain(keys, hive, kPCDMasterStore);
  if (status == kPCDSuccess && UsingMasterFile() == kPCDSuccess) status = kPCDNoSuchValue;
  if (status != kPCDSuccess) log_(kKestraLogDebug, "No hive [%s] in master", hive.c_str());
  return status;
}

PCDServiceStatus PCDService::UsingMasterFile() {
  auto* session = OpenMasterStore();
  return session != nullptr ? PCFStatusToServiceStatus(pcf::PCFClientUsingFile(session))
                            : kPCDNoMasterStore;
}

PCDServiceStatus PCDService::GetDefaultDriverPayload(string& value, const string& hive) {
  if (ValueForKeyInSubDomain(value, kDriverKey, hive, kDriverBufferSize, kPCDMasterStore,
                             /*freshSession=*/false) != kPCDSuccess) {
    return kPCDNoSuchValue;
  }
  log_(kKestraLogInformational, "found driver code %s", value.c_str());
  return kPCDSuccess;
}

}  // namespace talvo::pcd
