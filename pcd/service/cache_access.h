#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pcd/service/service_logger.h"
#include "pcd/slcache/slcache.h"
#include "talvo/foundation/service_object.h"
#include "talvo/pcd/status.h"

namespace talvo::pcd {

// Closes with a last synchronisation.
void CloseStore(slcache::SLCache* cache) noexcept;

struct CacheCloser {
  void operator()(slcache::SLCache* cache) const { CloseStore(cache); }
};
using CacheHandle = std::unique_ptr<slcache::SLCache, CacheCloser>;

// A new handle in `handle`.
slcache::SLCacheStatus openCache(CacheHandle& handle);

// The counterpart of MasterAccess for the cache store. The lock is held around the calls into the
// store, and not while a failure is reported.
class CacheAccess {
 public:
  CacheAccess(slcache::SLCache* cache, KestraLock& lock, ServiceLogger log)
      : cache_(cache), lock_(lock), log_(log) {}

  // Hands the whole value over, whatever the size.
  PCDServiceStatus read(std::string& value, const char* key, const char* hive,
                        std::uint32_t bufferSize) const;
  PCDServiceStatus set(const char* value, const char* key, const char* hive) const;
  PCDServiceStatus removeKey(const char* key, const char* hive) const;
  PCDServiceStatus removeHive(const char* hive) const;
  PCDServiceStatus listKeys(std::vector<std::string>& keys, const char* hive) const;
  PCDServiceStatus listHives(std::vector<std::string>& hives) const;
  bool isWritable() const;

 private:
  template <typename Change>
  slcache::SLCacheStatus commitAfter(Change change) const;
  template <typename Listing>
  PCDServiceStatus append(std::vector<std::string>& names, Listing listing) const;

  slcache::SLCache* cache_;
  KestraLock& lock_;
  ServiceLogger log_;
};

}  // namespace talvo::pcd
