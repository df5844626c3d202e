#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "talvo/foundation/service_object.h"
#include "talvo/pcd/status.h"

// The object behind PCDServiceGetShared; talvo/pcd.h has the rules of its use. A "subdomain" is a
// hive. A composite name is its first part, followed by "{|}" and the second part unless that is
// empty. Unlike the flat functions, these operations let std::bad_alloc through.
//
// Hosts call through the virtual table, so the order of the operations must not change.
class _KestraPCDService : public _KestraService {
 public:
  // Opens the master store now rather than on first use. kPCDUnavailable when it does not open.
  virtual PCDServiceStatus OpenMasterPCD() = 0;

  // Sets and removes a key of the master store's hive "__PCD_SD". Answers 0 without trying when the
  // store does not open.
  virtual PCDServiceStatus TestWrite() = 0;

  // kPCDNotWritable when the cache store's folder is missing or cannot be written.
  virtual PCDServiceStatus IsCacheWritable() = 0;

  // As OpenMasterPCD, for either store. kPCDBadArgument for any kind but those two.
  virtual PCDServiceStatus OpenPCD(PCDStoreKind kind) = 0;

  // The master store refuses a value of `bufferSize` bytes or more, and takes an empty value for a
  // missing one; the cache store hands over whatever it holds. A fresh session reads from the disk
  // and loads no configuration path.
  virtual PCDServiceStatus ValueForKeyInSubDomain(std::string& value, const std::string& key,
                                                  const std::string& hive, std::uint32_t bufferSize,
                                                  PCDStoreKind useCache, bool freshSession) = 0;
  virtual PCDServiceStatus ValueForCompositeKeyInSubDomain(
      std::string& value, const std::string& key1, const std::string& key2, const std::string& hive,
      std::uint32_t bufferSize, PCDStoreKind useCache) = 0;
  virtual PCDServiceStatus ValueForKeyInCompositeSubDomain(
      std::string& value, const std::string& key, const std::string& hive1,
      const std::string& hive2, std::uint32_t bufferSize, PCDStoreKind useCache) = 0;
  virtual PCDServiceStatus ValueForCompositeKeyInCompositeSubDomain(
      std::string& value, const std::string& key1, const std::string& key2,
      const std::string& hive1, const std::string& hive2, std::uint32_t bufferSize,
      PCDStoreKind useCache) = 0;

  // An empty text, or one that holds a NUL, is a kPCDBadArgument.
  virtual PCDServiceStatus SetValueForKeyInSubDomain(const std::string& value,
                                                     const std::string& key,
                                                     const std::string& hive,
                                                     PCDStoreKind useCache) = 0;
  virtual PCDServiceStatus SetValueForKeyInCompositeSubDomain(const std::string& value,
                                                              const std::string& key,
                                                              const std::string& hive1,
                                                              const std::string& hive2,
                                                              PCDStoreKind useCache) = 0;
  virtual PCDServiceStatus SetValueForCompositeKeyInSubDomain(const std::string& value,
                                                              const std::string& key1,
                                                              const std::string& key2,
                                                              const std::string& hive,
                                                              PCDStoreKind useCache) = 0;
  virtual PCDServiceStatus SetValueForCompositeKeyInCompositeSubDomain(
      const std::string& value, const std::string& key1, const std::string& key2,
      const std::string& hive1, const std::string& hive2, PCDStoreKind useCache) = 0;

  // Removals refuse the same texts, and never fall back to the cache store. Removing the last key
  // of a cache hive, or of a payload's own hive, deletes its file.
  virtual PCDServiceStatus RemoveKeyInSubDomain(const std::string& key, const std::string& hive,
                                                PCDStoreKind useCache) = 0;
  virtual PCDServiceStatus RemoveCompositeKeyInSubDomain(const std::string& key1,
                                                         const std::string& key2,
                                                         const std::string& hive,
                                                         PCDStoreKind useCache) = 0;
  virtual PCDServiceStatus RemoveKeyInCompositeSubDomain(const std::string& key,
                                                         const std::string& hive1,
                                                         const std::string& hive2,
                                                         PCDStoreKind useCache) = 0;
  virtual PCDServiceStatus RemoveCompositeKeyInCompositeSubDomain(const std::string& key1,
                                                                  const std::string& key2,
                                                                  const std::string& hive1,
                                                                  const std::string& hive2,
                                                                  PCDStoreKind useCache) = 0;
  virtual PCDServiceStatus RemoveAllKeysInSubDomain(const std::string& hive,
                                                    PCDStoreKind useCache) = 0;

  // The master store empties the list first, and lists only the hives that it has loaded. The cache
  // store appends to the list.
  virtual PCDServiceStatus AllKeysInSubDomain(std::vector<std::string>& keys,
                                              const std::string& hive, PCDStoreKind useCache) = 0;
  virtual PCDServiceStatus AllKeysInCompositeSubDomain(std::vector<std::string>& keys,
                                                       const std::string& hive1,
                                                       const std::string& hive2,
                                                       PCDStoreKind useCache) = 0;
  virtual PCDServiceStatus AllSubDomains(std::vector<std::string>& hives,
                                         PCDStoreKind useCache) = 0;

  // kPCDNoSuchValue once the master store has loaded a file that names its payload only by a
  // "defaultTalvoCode" item. Otherwise 0, whether or not the hive exists.
  virtual PCDServiceStatus HasHive(const std::string& hive) = 0;

  // The hive's "DefaultDriverPayload" from the master store; kPCDNoSuchValue on any failure.
  virtual PCDServiceStatus GetDefaultDriverPayload(std::string& value, const std::string& hive) = 0;

 protected:
  ~_KestraPCDService() override = default;
};
