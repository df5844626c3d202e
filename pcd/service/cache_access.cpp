#include "pcd/service/cache_access.h"

#include "pcd/service/messages.h"
#include "pcd/service/status_mapping.h"

namespace talvo::pcd {
namespace {

using slcache::kOk;
using slcache::SLCacheStatus;

constexpr char kStoreName[] = "cache";

// A list of the store's, which goes back to it.
struct BorrowedList {
  ~BorrowedList() { slcache::SLCacheFreeStringList(cache, &names); }

  slcache::SLCache* cache;
  char** names = nullptr;
};

}  // namespace

void CloseStore(slcache::SLCache* cache) noexcept {
  try {
    CacheStatusToServiceStatus(slcache::SLCacheClose(cache, /*synchronise=*/true));
  } catch (...) {
    // Every acknowledged change was committed when it was made.
  }
}

SLCacheStatus openCache(CacheHandle& handle) {
  slcache::SLCache* cache = nullptr;
  const SLCacheStatus status = slcache::SLCacheOpen(/*option=*/0, &cache);
  handle.reset(cache);
  return status;
}

PCDServiceStatus CacheAccess::read(std::string& value, const char* key, const char* hive,
                                   std::uint32_t /*bufferSize*/) const {
  SLCacheStatus status = kOk;
  {
    const KestraLock::Guard guard(lock_);
    const char* text = nullptr;
    status = slcache::SLCacheGetValue(cache_, hive, key, &text);
    if (status == kOk) {
      value = text;
      return kPCDSuccess;
    }
  }
  log_.about(hive, key)(kKestraLogDebug, status == slcache::kNotFound ? kNoValue : kReadFailed, key,
                        hive, kStoreName, status);
  return CacheStatusToServiceStatus(status);
}

// Only the commit answers kSyncFailed, which tells the callers whose failure it is.
template <typename Change>
SLCacheStatus CacheAccess::commitAfter(Change change) const {
  const KestraLock::Guard guard(lock_);
  const SLCacheStatus status = change();
  return status == kOk ? slcache::SLCacheCommit(cache_) : status;
}

PCDServiceStatus CacheAccess::set(const char* value, const char* key, const char* hive) const {
  const auto status =
      commitAfter([&] { return slcache::SLCacheSetValue(cache_, hive, key, value); });
  const ServiceLogger log = log_.about(hive, key);
  if (status == slcache::kSyncFailed) {
    log(kKestraLogDebug, "Failed to set value %s for key [%s] in hive [%s]: %d", value, key, hive,
        status);
  } else if (status != kOk) {
    log(kKestraLogDebug, kSetFailedIn, value, key, hive, kStoreName, status);
  }
  return CacheStatusToServiceStatus(status);
}

PCDServiceStatus CacheAccess::removeKey(const char* key, const char* hive) const {
  const auto status =
      commitAfter([&] { return slcache::SLCacheDeleteKeyInSubDomain(cache_, hive, key); });
  const ServiceLogger log = log_.about(hive, key);
  if (status == slcache::kSyncFailed) {
    log(kKestraLogWarning, "Failed to remove key [%s] in hive [%s]: %d", key, hive, status);
  } else if (status != kOk) {
    log(kKestraLogWarning, "Failed to remove key [%s] in hive [%s]from %s : %d", key, hive,
        kStoreName, status);
  }
  return CacheStatusToServiceStatus(status);
}

PCDServiceStatus CacheAccess::removeHive(const char* hive) const {
  const auto status = commitAfter([&] { return slcache::SLCacheDeleteSubDomain(cache_, hive); });
  const ServiceLogger log = log_.about(hive);
  if (status == slcache::kSyncFailed) {
    log(kKestraLogWarning, "Failed to remove all keys in hive [%s]: %d", hive, status);
  } else if (status != kOk) {
    log(kKestraLogWarning, kRemoveAllFailed, hive, status);
  }
  return CacheStatusToServiceStatus(status);
}

template <typename Listing>
PCDServiceStatus CacheAccess::append(std::vector<std::string>& names, Listing listing) const {
  SLCacheStatus status = kOk;
  {
    const KestraLock::Guard guard(lock_);
    BorrowedList list{cache_};
    status = listing(&list.names);
    for (char** name = list.names; name != nullptr && *name != nullptr; ++name) {
      names.emplace_back(*name);
    }
  }
  return CacheStatusToServiceStatus(status);
}

PCDServiceStatus CacheAccess::listKeys(std::vector<std::string>& keys, const char* hive) const {
  return append(keys, [&](char*** list) {
    return slcache::SLCacheGetAllKeysFromSubDomain(cache_, hive, list);
  });
}

PCDServiceStatus CacheAccess::listHives(std::vector<std::string>& hives) const {
  return append(hives,
                [&](char*** list) { return slcache::SLCacheGetAllSubDomains(cache_, list); });
}

bool CacheAccess::isWritable() const {
  const KestraLock::Guard guard(lock_);
  bool writable = true;
  slcache::SLCacheIsStoreAccessible(cache_, &writable);
  return writable;
}

}  // namespace talvo::pcd
