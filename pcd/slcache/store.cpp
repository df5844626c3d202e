#include "pcd/slcache/store.h"

#include <exception>
#include <new>
#include <utility>

#include "foundation/util/files.h"
#include "foundation/util/folders.h"
#include "os/folders.h"
#include "os/path.h"
#include "pcd/slcache/log.h"

namespace talvo::slcache {
namespace {

using Purpose = DocumentFile::Purpose;

// Numbered as the messages name them.
enum Location { kPrimary = 1, kSecondary = 2 };

constexpr os::Mode kNewFolderMode = 0755;
constexpr os::Mode kSharedFolderMode = 0777;

// Without a Talvo folder these answer "", which names nothing and cannot be created.
std::string getPrimaryStorePath() {
  PathBuffer talvo;
  if (getTalvoFolderPath(talvo, Domain::local) == nullptr) return {};
  return std::string(talvo) + "/SLCache";
}

std::string getSecondaryStorePath() {
  PathBuffer talvo;
  if (getTalvoFolderPath(talvo, Domain::local) != nullptr) {
    return std::string(talvo) + "/SLData/SLCache";
  }
  slcLog(Level::info, "could not get Secondary SLC folder Path ");
  return {};
}

std::string storePath(Location location) {
  return location == kPrimary ? getPrimaryStorePath() : getSecondaryStorePath();
}

std::string documentPath(const std::string& folder, const std::string& fileName) {
  return folder.empty() ? folder : folder + '/' + fileName;
}

SLCacheStatus createCacheStore(const std::string& folder) {
  if (os::exists(folder)) return kOk;
  if (!os::makeFolder(folder, kNewFolderMode)) return os::exists(folder) ? kOk : kFolderNotCreated;
  if (!os::setMode(folder, kSharedFolderMode, os::Links::noFollow)) {
    slcLog(Level::error, "ERROR:Couldn't set the proper directory permissions:%s", folder.c_str());
    return kWriteFailed;
  }
  return os::flushFolder(os::parentPath(folder)) ? kOk : kFolderNotCreated;
}

SLCacheStatus prepareForWriting(const std::string& folder, Location location) {
  if (const SLCacheStatus created = createCacheStore(folder); created != kOk) {
    slcLog(Level::info, "Couldn't create the cache store at location %d", location);
    return created;
  }
  if (isPathWritable(folder.c_str())) return kOk;
  slcLog(Level::info, " %d location Cache Store is not writable", location);
  return kWriteFailed;
}

// A file that is not open yet is the mirror's.
SLCacheStatus writeCopy(const std::string& path, std::string_view text, DocumentFile& file) {
  try {
    const SLCacheStatus opened = file.isOpen() ? kOk : file.open(path, Purpose::mirror);
    return opened == kOk ? file.writeCacheDocDataAtPath(text) : opened;
  } catch (const std::exception&) {
    slcLog(Level::error, "ERROR:Got Exception while creating the cache doc reference:%s",
           path.c_str());
    return kException;
  }
}

bool isMissing(const std::string& path) {
  return !os::fileInfo(path, os::Links::noFollow);
}

SLCacheStatus reportMissing(const std::string& fileName, Location location) {
  slcLog(Level::info, "No cache doc found with name:%s at %d location", fileName.c_str(), location);
  return kNoDocument;
}

SLCacheStatus deleteCopy(const std::string& fileName, Location location) {
  const std::string folder = storePath(location);
  const std::string path = documentPath(folder, fileName);
  if (isMissing(path)) return reportMissing(fileName, location);
  os::Status removed = os::removeFile(path);
  if (removed) removed = os::flushFolder(folder);
  if (removed) return kOk;
  slcLog(Level::error, "ERROR:Couldn't delete cache doc reference:%s at %d location",
         fileName.c_str(), location);
  slcLog(Level::error, "ERROR:errno :%d", removed.number());
  return kDeleteFailed;
}

}  // namespace

SLCacheStatus SLCacheStore::checkCacheStores() {
  const std::string folder = getPrimaryStorePath();
  if (!os::exists(folder)) {
    slcLog(Level::info, "cache store[%d] does not exits", kPrimary);
    return kNoStoreFolder;
  }
  if (isPathWritable(folder.c_str())) return kOk;
  slcLog(Level::info, "Cache Store[%d] is not writable", kPrimary);
  return kWriteFailed;
}

SLCacheStatus SLCacheStore::listCacheStore(std::vector<std::string>& names) {
  if (const SLCacheStatus status = checkCacheStores(); status != kOk) return status;
  auto entries = os::listFolder(getPrimaryStorePath());
  if (!entries) return kReadFailed;
  for (os::FolderEntry& entry : *entries) names.push_back(std::move(entry.name));
  return kOk;
}

SLCacheStatus SLCacheStore::openCacheDoc(const std::string& fileName, Purpose purpose,
                                         DocumentFile& file) {
  const std::string folder = getPrimaryStorePath();
  const std::string path = documentPath(folder, fileName);
  const auto found = os::fileInfo(path, os::Links::noFollow);
  if (!found) slcLog(Level::info, "No cache doc found with name:%s", fileName.c_str());

  if (purpose == Purpose::update) {
    if (const SLCacheStatus ready = prepareForWriting(folder, kPrimary); ready != kOk) return ready;
  } else if (!found) {
    return kNoDocument;
  }
  const SLCacheStatus opened = file.open(path, purpose);
  if (opened == kOpenFailed && found && found->type == os::FileType::regular &&
      !isPathReadable(path.c_str())) {
    slcLog(Level::error, "ERROR:Unreadable cache doc reference:%s", fileName.c_str());
    return kUnreadable;
  }
  return opened;
}

SLCacheStatus SLCacheStore::readCacheDoc(const std::string& fileName, std::string& text,
                                         Purpose purpose, DocumentFile& file) {
  try {
    const SLCacheStatus opened = openCacheDoc(fileName, purpose, file);
    return opened == kOk ? file.readCacheDocDataAtPath(text) : opened;
  } catch (const std::exception& failure) {
    slcLog(Level::error, "ERROR:Got Exception while reading the cache doc reference:%s",
           fileName.c_str());
    // Want of memory says nothing about the document.
    return dynamic_cast<const std::bad_alloc*>(&failure) != nullptr ? kNoMemoryToRead : kException;
  }
}

SLCacheStatus SLCacheStore::readCacheDoc(const std::string& fileName, std::string& text) {
  DocumentFile file;
  return readCacheDoc(fileName, text, Purpose::read, file);
}

SLCacheStatus SLCacheStore::saveCacheDoc(const std::string& fileName, std::string_view text,
                                         DocumentFile& file) {
  slcLog(Level::debug, "Saving cache file: %s", fileName.c_str());
  const SLCacheStatus status = writeCopy(file.path(), text, file);
  // Nobody holds two document locks at once, so nobody can deadlock over them.
  file.closeSLCDocumentFileHandle();
  if (status != kOk) return status;

  if (const std::string folder = getSecondaryStorePath();
      prepareForWriting(folder, kSecondary) == kOk) {
    DocumentFile mirror;
    writeCopy(documentPath(folder, fileName), text, mirror);
  }
  return kOk;
}

SLCacheStatus SLCacheStore::deleteCacheDoc(const std::string& fileName, const DocumentFile& file) {
  slcLog(Level::info, "\n Deleting Cache Document");
  const SLCacheStatus status =
      file.isOpen() ? deleteCopy(fileName, kPrimary) : reportMissing(fileName, kPrimary);
  deleteCopy(fileName, kSecondary);
  return status;
}

void SLCacheStore::deleteCorruptedCacheDoc(const std::string& fileName, DocumentFile& file) {
  for (const Location location : {kPrimary, kSecondary}) {
    const std::string path = documentPath(storePath(location), fileName);
    if (isMissing(path)) {
      slcLog(Level::info, "No cache doc found with name:%s", fileName.c_str());
    } else if (const os::Status removed = os::removeFile(path)) {
      slcLog(Level::info, "Deleted corrupted doc reference:%s", path.c_str());
    } else {
      slcLog(Level::error, "ERROR:Couldn't delete corrupted cache doc reference:%s", path.c_str());
      slcLog(Level::error, "ERROR:errno :%d", removed.number());
      break;
    }
  }
  file.closeSLCDocumentFileHandle();
}

std::string SLCacheStore::getDebugMarkerPath() {
  return std::string(os::kTemporaryFolder) + "/slcache.debug";
}

}  // namespace talvo::slcache
