#include "pcd/slcache/cache.h"

#include <utility>

#include "os/lock_bound.h"
#include "pcd/slcache/log.h"
#include "pcd/slcache/store.h"
#include "pcd/slcache/sync.h"
#include "talvo/foundation/service_object.h"

namespace talvo::slcache {
namespace {

// Never destroyed: a host may close its handle from a static destructor, or exit during a commit.
KestraLock& slcGlobalLock() {
  static auto& lock = *new KestraLock;
  return lock;
}

SLCacheStatus noDocument(SLCacheStatus status, const char* hive, Level level = Level::debug) {
  slcLog(level, "Failed to generate cache document <%s>.", hive);
  return status;
}

SLCacheStatus createCacheDoc(const char* hive, std::unique_ptr<SLCacheDoc>& document) {
  document = std::make_unique<SLCacheDoc>(hive);
  const SLCacheStatus status = document->initNewDocument();
  if (status != kOk) slcLog(Level::error, "ERROR:Could not initNewDocument SubDomain <%s>.", hive);
  return status;
}

// For a file that did not parse. A writer may have replaced it since, so it is judged once more,
// under the lock that the deletion needs.
SLCacheStatus loadOrDelete(SLCacheDoc& document) {
  DocumentFile file;
  std::string text;
  SLCacheStatus status =
      SLCacheStore::readCacheDoc(document.fileName(), text, DocumentFile::Purpose::remove, file);
  if (status == kOk) status = document.initWithXMLString(text);
  if (status == kCorrupt) SLCacheStore::deleteCorruptedCacheDoc(document.fileName(), file);
  return status;
}

}  // namespace

// Handles come and go between synchronisations, never during one.
SLCache::SLCache() {
  const KestraLock::Guard guard(slcGlobalLock());
}

SLCache::~SLCache() {
  const KestraLock::Guard guard(slcGlobalLock());
  self_ = nullptr;
  documents_.clear();
}

void SLCache::init(std::int32_t option) {
  option_ = option;
  self_ = this;
}

SLCacheStatus SLCache::setValue(const char* hive, const char* key, const char* value) {
  if (hive == nullptr || key == nullptr || value == nullptr) {
    return refuse(kNullArgument, "subdomain or key or value is null.");
  }
  if (*hive == '\0' || *key == '\0') return refuse(kInvalidArgument, "subdomain or key is empty.");
  slcLog(Level::debug, "setValue-[%s]-[%s]-[%s].", hive, key, value);

  SLCacheDoc* document = nullptr;
  SLCacheStatus status = getCacheDoc(hive, document);
  if (status == kOk) return document->setValue(hive, key, value);

  std::unique_ptr<SLCacheDoc> created;
  if (status == kNoDocument) status = createCacheDoc(hive, created);
  if (status != kOk) return noDocument(status, hive);
  status = created->setValue(hive, key, value);
  if (status == kOk) documents_.emplace(hive, std::move(created));
  return status;
}

SLCacheStatus SLCache::getValue(const char* hive, const char* key, const char** value) {
  if (hive == nullptr || key == nullptr || value == nullptr) {
    return refuse(kNullArgument, "subdomain or key or outValue is null.");
  }
  if (*hive == '\0' || *key == '\0') return refuse(kInvalidArgument, "subdomain or key is empty.");
  slcLog(Level::debug, "getValue-[%s]-[%s].", hive, key);

  SLCacheDoc* document = nullptr;
  const SLCacheStatus status = getCacheDoc(hive, document);
  if (status != kOk) return noDocument(status, hive);
  if (document->getStatus() == SLC_OpCode_Removed) return kNotFound;
  return document->getValue(document->hive(), key, *value);
}

SLCacheStatus SLCache::getAllKeysFromSubDomain(const char* hive, char*** keys) {
  if (hive == nullptr || keys == nullptr) {
    return refuse(kNullArgument, "subdomain or OutKeyList is null.");
  }
  if (*hive == '\0') return refuse(kInvalidArgument, "subdomain is empty.");
  slcLog(Level::debug, "getAllKeysFromSubDomain-[%s].", hive);

  SLCacheDoc* document = nullptr;
  const SLCacheStatus status = getCacheDoc(hive, document);
  if (status != kOk) return noDocument(status, hive);
  if (document->getStatus() == SLC_OpCode_Removed) return kNotFound;
  return document->getAllKeysFromSubDomain(hive, *keys);
}

SLCacheStatus SLCache::deleteSubDomain(const char* hive) {
  if (hive == nullptr) return refuse(kNullArgument, "subdomain or key or value is null.");
  if (*hive == '\0') return refuse(kInvalidArgument, "subdomain is NULL or empty.");
  slcLog(Level::debug, "deleteSubDomain-[%s].", hive);

  SLCacheDoc* document = nullptr;
  const SLCacheStatus status = getCacheDoc(hive, document);
  return status == kOk ? document->deleteSubDomain(hive) : noDocument(status, hive);
}

SLCacheStatus SLCache::deleteKeyInSubDomain(const char* hive, const char* key) {
  if (hive == nullptr || key == nullptr) return refuse(kNullArgument, "subdomain or key is null.");
  if (*hive == '\0' || *key == '\0') return refuse(kInvalidArgument, "subdomain is empty.");
  slcLog(Level::debug, "deleteKeyInSubDomain-[%s]-[%s].", hive, key);

  SLCacheDoc* document = nullptr;
  const SLCacheStatus status = getCacheDoc(hive, document);
  if (status != kOk) return noDocument(status, hive, Level::info);
  if (document->getStatus() == SLC_OpCode_Removed) return kNotFound;
  return document->deleteKeyInSubDomain(hive, key);
}

SLCacheStatus SLCache::syncToFile() {
  const KestraLock::Guard guard(slcGlobalLock());
  const os::LockWaitScope oneBound;
  // Taken out first, so that not even an exception leaves a change behind for a later commit.
  Documents documents = std::exchange(documents_, {});
  SLCacheStatus result = kOk;
  for (const auto& [hive, document] : documents) {
    if (syncDocument(*document) != kOk) result = kSyncFailed;
  }
  std::erase_if(documents, [](const auto& entry) { return entry.second->hasChanges(); });
  retired_ = std::move(documents);
  return result;
}

SLCacheStatus SLCache::isStoreAccessible(bool* accessible) {
  if (accessible == nullptr) return kNullArgument;
  const SLCacheStatus status = SLCacheStore::checkCacheStores();
  *accessible = status == kOk;
  return status;
}

void SLCache::setLoggingMethod(SLCacheLogCallback callback) {
  if (os::exists(SLCacheStore::getDebugMarkerPath())) setLogCallback(callback);
}

SLCacheStatus SLCache::getCacheDoc(const char* hive, SLCacheDoc*& document) {
  const auto cached = documents_.find(std::string_view(hive));
  if (cached == documents_.end()) return loadCacheDoc(hive, document);
  document = cached->second.get();
  return kOk;
}

SLCacheStatus SLCache::loadCacheDoc(const char* hive, SLCacheDoc*& document) {
  // A document that reads as corrupt is opened again to be deleted.
  const os::LockWaitScope oneBound;
  auto loaded = std::make_unique<SLCacheDoc>(hive);
  std::string text;
  SLCacheStatus status = SLCacheStore::readCacheDoc(loaded->fileName(), text);
  if (status == kOk) {
    auto earlier = retired_.extract(hive);
    if (earlier && earlier.mapped()->standsFor(text)) {
      loaded = std::move(earlier.mapped());
    } else {
      status = loaded->initWithXMLString(text);
    }
  }
  if (status == kCorrupt) {
    loaded = std::make_unique<SLCacheDoc>(hive);
    status = loadOrDelete(*loaded);
  }
  if (status == kOk) document = documents_.emplace(hive, std::move(loaded)).first->second.get();
  return status;
}

}  // namespace talvo::slcache
