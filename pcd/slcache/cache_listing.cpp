// The listing of hives. It names the nodes that the documents hold, not what their files are
// called.
#include <exception>
#include <new>
#include <vector>

#include "foundation/util/xml.h"
#include "os/lock_bound.h"
#include "pcd/slcache/cache.h"
#include "pcd/slcache/file_name.h"
#include "pcd/slcache/log.h"
#include "pcd/slcache/store.h"
#include "pcd/slcache/string_list.h"

namespace talvo::slcache {
namespace {

// Only looks: the document is neither upgraded, nor cached, nor deleted when it is corrupt. False
// only for want of memory, which says nothing about the document.
bool collectIdsOfText(std::string_view text, const char* fileName, NameSet& ids) {
  TiXmlDocument tree;
  try {
    if (!parseXml(text, tree)) {
      slcLog(Level::warning, "Warn:Failed to parse the slc document content:%s", fileName);
      return true;
    }
  } catch (const std::exception& failure) {
    slcLog(Level::warning, "Warn:Got exception file parsing the file content- ignoring:%s",
           fileName);
    return dynamic_cast<const std::bad_alloc*>(&failure) == nullptr;
  }
  if (collectNodeIds(tree.FirstChildElement(), ids) != kOk) {
    slcLog(Level::warning, "Warn:Failed to get sub domains from document:%s", fileName);
  }
  return true;
}

}  // namespace

SLCacheStatus SLCache::getAllSubDomains(char*** hives) {
  slcLog(Level::debug, "Get All Subdomains.");
  if (hives == nullptr) return refuse(kNullArgument, "subdomain or key or value is null.");

  // Another user may lock any number of documents.
  const os::LockWaitScope oneBound;
  std::vector<std::string> fileNames;
  if (const SLCacheStatus status = SLCacheStore::listCacheStore(fileNames); status != kOk) {
    slcLog(Level::info, "Failed to get the cache documents from the store.");
    return status;
  }
  // A document skipped for want of memory would be a hive left out of a list that claims to be
  // whole.
  NameSet ids;
  for (const std::string& fileName : fileNames) {
    if (!collectStoredIds(fileName, ids)) return kNoMemory;
  }
  SLCacheDoc* features = nullptr;
  if (const SLCacheStatus status = getCacheDoc(kFeaturesHive, features); status == kOk) {
    features->collectSubDomainIds(ids);
  } else if (status == kNoMemoryToRead) {
    return kNoMemory;
  }
  for (const auto& [hive, document] : documents_) {
    if (document->getStatus() == SLC_OpCode_Added) document->collectSubDomainIds(ids);
  }
  ids.erase(kMetaNode);

  std::vector<const char*> names;
  names.reserve(ids.size());
  for (const std::string& id : ids) names.push_back(id.c_str());
  char** list = makeStringList(names);
  if (list == nullptr) {
    slcLog(Level::info, "Failed to allocate memory for outSubDomainStr");
    return kNoMemory;
  }
  *hives = list;
  return kOk;
}

bool SLCache::collectStoredIds(const std::string& fileName, NameSet& ids) const {
  const char* name = fileName.c_str();
  if (!hasDocumentSuffix(fileName)) {
    slcLog(Level::debug, "Found a directory entry which is not having a slcache file ext: %s",
           name);
    return true;
  }
  const auto hive = decodeSubDomainFromFileName(fileName);
  if (!hive) {
    slcLog(Level::warning, "Warn:Found a document which is not created by slcache :%s", name);
    return true;
  }
  if (*hive == kFeaturesHive) return true;
  const auto cached = documents_.find(*hive);
  if (cached != documents_.end() && cached->second->getStatus() == SLC_OpCode_Removed) return true;

  std::string text;
  if (const SLCacheStatus status = SLCacheStore::readCacheDoc(fileName, text); status != kOk) {
    slcLog(Level::warning,
           "Warn:Found a document which couldn't be decoded by slcache :%s - SLCacheStatus code:%d",
           name, status);
    return status != kNoMemoryToRead;
  }
  return collectIdsOfText(text, name, ids);
}

}  // namespace talvo::slcache
