#pragma once

#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "pcd/service/cache_access.h"
#include "pcd/service/master_access.h"
#include "talvo/pcd.h"

namespace talvo::pcd {

// The first alone when the second is empty, else both with "{|}" between. For keys and hives alike.
std::string ComposeSubDomainName(const std::string& first, const std::string& second);

// The one implementation of _KestraPCDService. It opens the stores when they are first needed and
// chooses between them; MasterAccess and CacheAccess do the work in the chosen one.
class PCDService final : public _KestraPCDService {
 public:
  // The service of the process, with a reference for the caller. `configPath` may be null.
  static PCDService* GetShared(const char* configPath);

  std::uint32_t TypeCode() const override { return PCDServiceTypeCode(); }

  // The strings of a read through the flat function. They keep their storage from call to call, so
  // that a warm read allocates nothing.
  struct FlatRead {
    std::string value;
    std::string key;
    std::string hive;
  };
  FlatRead& flatRead() { return flatRead_; }

  PCDServiceStatus OpenMasterPCD() override;
  PCDServiceStatus TestWrite() override;
  PCDServiceStatus IsCacheWritable() override;
  PCDServiceStatus OpenPCD(PCDStoreKind kind) override;
  PCDServiceStatus ValueForKeyInSubDomain(std::string& value, const std::string& key,
                                          const std::string& hive, std::uint32_t bufferSize,
                                          PCDStoreKind useCache, bool freshSession) override;
  PCDServiceStatus ValueForCompositeKeyInSubDomain(std::string& value, const std::string& key1,
                                                   const std::string& key2, const std::string& hive,
                                                   std::uint32_t bufferSize,
                                                   PCDStoreKind useCache) override;
  PCDServiceStatus ValueForKeyInCompositeSubDomain(std::string& value, const std::string& key,
                                                   const std::string& hive1,
                                                   const std::string& hive2,
                                                   std::uint32_t bufferSize,
                                                   PCDStoreKind useCache) override;
  PCDServiceStatus ValueForCompositeKeyInCompositeSubDomain(
      std::string& value, const std::string& key1, const std::string& key2,
      const std::string& hive1, const std::string& hive2, std::uint32_t bufferSize,
      PCDStoreKind useCache) override;
  PCDServiceStatus SetValueForKeyInSubDomain(const std::string& value, const std::string& key,
                                             const std::string& hive,
                                             PCDStoreKind useCache) override;
  PCDServiceStatus SetValueForKeyInCompositeSubDomain(const std::string& value,
                                                      const std::string& key,
                                                      const std::string& hive1,
                                                      const std::string& hive2,
                                                      PCDStoreKind useCache) override;
  PCDServiceStatus SetValueForCompositeKeyInSubDomain(const std::string& value,
                                                      const std::string& key1,
                                                      const std::string& key2,
                                                      const std::string& hive,
                                                      PCDStoreKind useCache) override;
  PCDServiceStatus SetValueForCompositeKeyInCompositeSubDomain(
      const std::string& value, const std::string& key1, const std::string& key2,
      const std::string& hive1, const std::string& hive2, PCDStoreKind useCache) override;
  PCDServiceStatus RemoveKeyInSubDomain(const std::string& key, const std::string& hive,
                                        PCDStoreKind useCache) override;
  PCDServiceStatus RemoveCompositeKeyInSubDomain(const std::string& key1, const std::string& key2,
                                                 const std::string& hive,
                                                 PCDStoreKind useCache) override;
  PCDServiceStatus RemoveKeyInCompositeSubDomain(const std::string& key, const std::string& hive1,
                                                 const std::string& hive2,
                                                 PCDStoreKind useCache) override;
  PCDServiceStatus RemoveCompositeKeyInCompositeSubDomain(const std::string& key1,
                                                          const std::string& key2,
                                                          const std::string& hive1,
                                                          const std::string& hive2,
                                                          PCDStoreKind useCache) override;
  PCDServiceStatus RemoveAllKeysInSubDomain(const std::string& hive,
                                            PCDStoreKind useCache) override;
  PCDServiceStatus AllKeysInSubDomain(std::vector<std::string>& keys, const std::string& hive,
                                      PCDStoreKind useCache) override;
  PCDServiceStatus AllKeysInCompositeSubDomain(std::vector<std::string>& keys,
                                               const std::string& hive1, const std::string& hive2,
                                               PCDStoreKind useCache) override;
  PCDServiceStatus AllSubDomains(std::vector<std::string>& hives, PCDStoreKind useCache) override;
  PCDServiceStatus HasHive(const std::string& hive) override;
  PCDServiceStatus GetDefaultDriverPayload(std::string& value, const std::string& hive) override;

 private:
  using Store = std::variant<MasterAccess, CacheAccess>;

  explicit PCDService(const char* configPath);
  ~PCDService() override;

  void SetConfigPath(const char* path);

  // Both answer null when the store does not open, and try again at the next call.
  pcf::PCFClientSession* OpenMasterStore();
  slcache::SLCache* OpenCacheStore();

  // Loads the configuration path, unless there is none or its loading has been tried before.
  pcf::PCFClientResult loadConfiguration(pcf::PCFClientSession* session);
  void recordMasterFailure(pcf::PCFClientResult result);

  // For reads, writes and listings: the cache stands in for a master store that does not open.
  Store SelectStore(PCDStoreKind useCache);
  // For removals: the named store, which refuses the work if it did not open.
  Store namedStore(PCDStoreKind useCache);

  PCDServiceStatus readFresh(std::string& value, const std::string& key, const std::string& hive,
                             std::uint32_t bufferSize, PCDStoreKind useCache);
  PCDServiceStatus UsingMasterFile();

  const ServiceLogger log_;
  CacheHandle cacheStore_;
  MasterHandle masterSession_;
  std::string configPath_;
  std::set<std::string> loadedConfigPaths_;
  FlatRead flatRead_;
  KestraLock cacheLock_;  // Held around every call into the cache store, except its opening.
};

}  // namespace talvo::pcd
