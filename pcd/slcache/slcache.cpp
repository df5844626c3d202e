#include "pcd/slcache/slcache.h"

#include <memory>

#include "pcd/slcache/cache.h"
#include "pcd/slcache/string_list.h"

namespace talvo::slcache {
namespace {

bool isValid(const SLCache* handle) {
  return handle != nullptr && handle->isOpen();
}

}  // namespace

SLCacheStatus SLCacheOpen(std::int32_t option, SLCache** handle) {
  if (handle == nullptr) return kNullArgument;
  *handle = new SLCache;
  (*handle)->init(option);
  return kOk;
}

SLCacheStatus SLCacheClose(SLCache* handle, bool synchronise) {
  if (!isValid(handle)) return kInvalidArgument;
  const std::unique_ptr<SLCache> cache(handle);
  return synchronise ? cache->syncToFile() : kOk;
}

SLCacheStatus SLCacheCommit(SLCache* handle) {
  return isValid(handle) ? handle->syncToFile() : kInvalidArgument;
}

SLCacheStatus SLCacheIsStoreAccessible(SLCache* handle, bool* accessible) {
  return isValid(handle) ? SLCache::isStoreAccessible(accessible) : kInvalidArgument;
}

SLCacheStatus SLCacheSetValue(SLCache* handle, const char* hive, const char* key,
                              const char* value) {
  return isValid(handle) ? handle->setValue(hive, key, value) : kInvalidArgument;
}

SLCacheStatus SLCacheGetValue(SLCache* handle, const char* hive, const char* key,
                              const char** value) {
  return isValid(handle) ? handle->getValue(hive, key, value) : kInvalidArgument;
}

SLCacheStatus SLCacheGetAllKeysFromSubDomain(SLCache* handle, const char* hive, char*** keys) {
  return isValid(handle) ? handle->getAllKeysFromSubDomain(hive, keys) : kInvalidArgument;
}

SLCacheStatus SLCacheDeleteSubDomain(SLCache* handle, const char* hive) {
  return isValid(handle) ? handle->deleteSubDomain(hive) : kInvalidArgument;
}

SLCacheStatus SLCacheDeleteKeyInSubDomain(SLCache* handle, const char* hive, const char* key) {
  return isValid(handle) ? handle->deleteKeyInSubDomain(hive, key) : kInvalidArgument;
}

SLCacheStatus SLCacheGetAllSubDomains(SLCache* handle, char*** hives) {
  return isValid(handle) ? handle->getAllSubDomains(hives) : kInvalidArgument;
}

SLCacheStatus SLCacheFreeStringList(SLCache* handle, char*** list) {
  if (!isValid(handle)) return kInvalidArgument;
  if (list == nullptr) return kNullListAddress;
  if (*list == nullptr) return kInvalidArgument;
  freeStringList(*list);
  *list = nullptr;
  return kOk;
}

SLCacheStatus SLCacheSetLoggingMethod(SLCacheLogCallback callback) {
  SLCache::setLoggingMethod(callback);
  return kOk;
}

}  // namespace talvo::slcache
