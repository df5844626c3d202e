#include "pcd/slcache/sync.h"

#include <utility>

#include "pcd/slcache/log.h"
#include "pcd/slcache/store.h"

namespace talvo::slcache {
namespace {

using Purpose = DocumentFile::Purpose;

// What becomes of a file that has no text to merge with.
enum class Fallback {
  newDocument,     // Others have removed the hive, so only this handle's changes count.
  cachedDocument,  // The file was corrupt, and this handle's copy is the best there is.
};

// `text` receives what was written.
SLCacheStatus save(const SLCacheDoc& document, DocumentFile& file, std::string& text) {
  const SLCacheStatus printed = document.printToString(text);
  return printed == kOk ? SLCacheStore::saveCacheDoc(document.fileName(), text, file) : printed;
}

SLCacheStatus saveOrDelete(const SLCacheDoc& document, DocumentFile& file) {
  if (document.getStatus() == SLC_OpCode_Removed) {
    return SLCacheStore::deleteCacheDoc(document.fileName(), file);
  }
  std::string text;
  return save(document, file, text);
}

SLCacheStatus mergeIntoFile(SLCacheDoc& cached, DocumentFile& file, Fallback fallback) {
  const char* hive = cached.hive().c_str();
  std::string text;
  const SLCacheStatus read =
      SLCacheStore::readCacheDoc(cached.fileName(), text, Purpose::update, file);
  if (read != kOk && read != kNoDocument) {
    slcLog(Level::warning, "Warn:Could not load and get data from SLCDocument with SubDomain <%s>.",
           hive);
    return read;
  }
  if (read == kNoDocument) {
    if (fallback == Fallback::cachedDocument) return saveOrDelete(cached, file);
    text = kNewDocumentText;
  }
  if (cached.mergeInPlace(text)) {
    const SLCacheStatus saved = save(cached, file, text);
    if (saved == kOk) cached.forgetChanges(std::move(text));
    return saved;
  }

  SLCacheDoc merged(cached.hive());
  const SLCacheStatus status = merged.initWithXMLStringAndMergeCachedDoc(text, cached);
  if (status == kOk) {
    const SLCacheStatus saved = saveOrDelete(merged, file);
    // As for the removal of a whole hive, it is an error that there was no file to delete.
    return saved == kOk && cached.getStatus() == SLC_OpCode_Removed ? read : saved;
  }
  if (status != kCorrupt) {
    slcLog(Level::warning, "Warn:Could not initWithXMLStringAndMergeCachedDoc SubDomain <%s>.",
           hive);
    return status;
  }
  return fallback == Fallback::cachedDocument ? saveOrDelete(cached, file) : kCorrupt;
}

SLCacheStatus replayChanges(SLCacheDoc& cached, DocumentFile& file) {
  const SLCacheStatus status = mergeIntoFile(cached, file, Fallback::newDocument);
  if (status != kCorrupt) return status;
  slcLog(Level::warning,
         "Warn:Document in the store is corrupted <%s>. Writing the cached doc into the store.",
         cached.hive().c_str());
  SLCacheStore::deleteCorruptedCacheDoc(cached.fileName(), file);
  // The name is free now, and another writer may be the first to take it.
  return mergeIntoFile(cached, file, Fallback::cachedDocument);
}

SLCacheStatus deleteHive(const SLCacheDoc& cached, DocumentFile& file) {
  const SLCacheStatus opened = SLCacheStore::openCacheDoc(cached.fileName(), Purpose::remove, file);
  if (opened != kOk && opened != kNoDocument) return opened;
  return SLCacheStore::deleteCacheDoc(cached.fileName(), file);
}

}  // namespace

SLCacheStatus syncDocument(SLCacheDoc& cached) {
  const char* hive = cached.hive().c_str();
  DocumentFile file;
  SLCacheStatus status = kOk;
  if (isAddedOrUpdated(cached.getStatus())) {
    slcLog(Level::info, "slc document found with status Added/Updated - [%s].", hive);
    status = replayChanges(cached, file);
  } else if (cached.getStatus() == SLC_OpCode_Removed) {
    slcLog(Level::info, "SLC DOCUMENT WITH STATUS 'Remove'-(%s).", hive);
    // The last key that this handle knew of need not be the last one in the file.
    status = cached.isRemovedWhole() ? deleteHive(cached, file) : replayChanges(cached, file);
    slcLog(Level::info, "Remove status:%d.", status);
  } else {
    slcLog(Level::debug, "Ignoring SLC DOCUMENT WITH STATUS 'NotModified'-(%s).", hive);
  }
  slcLog(Level::debug, "syncToFile: closeSLCDocumentFileHandle (%s)", cached.fileName().c_str());
  return status;
}

}  // namespace talvo::slcache
