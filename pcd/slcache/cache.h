// What a handle of slcache.h points to. That header says what the operations answer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "pcd/slcache/document.h"
#include "pcd/slcache/slcache.h"

namespace talvo::slcache {

class SLCache {
 public:
  SLCache();
  ~SLCache();

  SLCache(const SLCache&) = delete;
  SLCache& operator=(const SLCache&) = delete;

  void init(std::int32_t option);
  bool isOpen() const { return self_ == this; }

  SLCacheStatus setValue(const char* hive, const char* key, const char* value);
  SLCacheStatus getValue(const char* hive, const char* key, const char** value);
  SLCacheStatus getAllKeysFromSubDomain(const char* hive, char*** keys);
  SLCacheStatus getAllSubDomains(char*** hives);
  SLCacheStatus deleteSubDomain(const char* hive);
  SLCacheStatus deleteKeyInSubDomain(const char* hive, const char* key);
  SLCacheStatus syncToFile();

  static SLCacheStatus isStoreAccessible(bool* accessible);
  static void setLoggingMethod(SLCacheLogCallback callback);

 private:
  using Documents = std::map<std::string, std::unique_ptr<SLCacheDoc>, std::less<>>;

  // On success `document` is one of documents_.
  SLCacheStatus getCacheDoc(const char* hive, SLCacheDoc*& document);
  SLCacheStatus loadCacheDoc(const char* hive, SLCacheDoc*& document);

  // Adds the node ids of one entry of the primary folder, if that is a document to be listed.
  // False when want of memory kept a document's hives out.
  bool collectStoredIds(const std::string& fileName, NameSet& ids) const;

  const SLCache* self_ = nullptr;
  std::int32_t option_ = 0;
  Documents documents_;  // The hives that were used since the last synchronisation.
  // What that synchronisation left unchanged. One of these comes back only when its file, read
  // anew, still holds the same text.
  Documents retired_;
};

}  // namespace talvo::slcache
