#include "pcd/slcache/document_file.h"

#include <array>
#include <chrono>
#include <new>
#include <utility>

#include "os/lock_bound.h"
#include "os/path.h"
#include "pcd/slcache/file_name.h"
#include "pcd/slcache/log.h"

namespace talvo::slcache {
namespace {

using os::File;
using Purpose = DocumentFile::Purpose;

constexpr os::Mode kSharedFileMode = 0666;

// The parser skips it behind the root element, where a killed writer leaves it.
constexpr char kFiller = ' ';

// The messages of an opening.
struct Wording {
  Level level;
  const char* opened;  // These two take the descriptor and the path.
  const char* locked;
  const char* notOpened = "ERROR:Couldn't open cache doc reference:%s. errno:%d-%s.";
  const char* notLocked = "ERROR:Unable to acquire a lock on the file:%s. errno:%d-%s.";
  const char* resettingFlags = "";
  const char* flagsReset = "";
};

constexpr Wording kReading = {
    .level = Level::debug,
    .opened = "readCacheDocDataAtPath: Open file %d in read mode: %s",
    .locked = "readCacheDocDataAtPath: Acquired shared lock %d for file open in read mode %s"};

constexpr Wording kChanging = {
    .level = Level::info,
    .opened = "readCacheDocDataAtPath: Open file %d in write mode: %s",
    .locked = "readCacheDocDataAtPath: Acquired EXCLUSIVE lock %d on file open in write mode: %s",
    .resettingFlags =
        "readCacheDocDataAtPath: Failed to Open file in write mode, will try updating attributes "
        "and open again ",
    .flagsReset = "readCacheDocDataAtPath: Successfully updated file attributes"};

constexpr Wording kMirroring = {
    .level = Level::debug,
    .opened = "writeCacheDocDataAtPath:  open file [ %d ] in write mode [ %s ]",
    .locked = "writeCacheDocDataAtPath:  Acquired EXCLUSIVE lock [ %d ] on write mode file [ %s ]",
    .notOpened = "ERROR:Failed to open file for write %s, errno:%d-%s.",
    .notLocked = "ERROR:Unable to acquire a LOCK_EX on the file::%s. errno:%d-%s.",
    .resettingFlags =
        " writeCacheDocDataAtPath:  Failed to open file in write mode, will try to unlock and open "
        "again",
    .flagsReset = " writeCacheDocDataAtPath:  Successfully unlocked file "};

const Wording& wordingOf(Purpose purpose) {
  static constexpr std::array kInOrder = {&kReading, &kChanging, &kChanging, &kMirroring};
  return *kInOrder[static_cast<std::size_t>(purpose)];
}

}  // namespace

SLCacheStatus DocumentFile::open(const std::string& path, Purpose purpose) {
  closeSLCDocumentFileHandle();
  path_ = path;
  purpose_ = purpose;
  const Wording& wording = wordingOf(purpose);
  const bool writes = purpose == Purpose::update || purpose == Purpose::mirror;
  const auto lock = purpose == Purpose::read ? File::Lock::shared : File::Lock::exclusive;

  // One bound for all tries: whoever may write the folder can put a new locked file under the name
  // again and again.
  const auto end = os::lockWaitEnd();
  while (true) {
    auto file = writes ? openForWriting() : File::open(path, File::Access::read);
    if (!writes && file.status().is(std::errc::no_such_file_or_directory)) return kNoDocument;
    if (!file) {
      logFileError(Level::error, wording.notOpened, path, file.status());
      return kOpenFailed;
    }
    slcLog(wording.level, wording.opened, file->descriptor(), path.c_str());
    if (const os::Status locked = file->lock(lock, end); !locked) {
      logFileError(Level::error, wording.notLocked, path, locked);
      return kOpenFailed;
    }
    file_ = std::move(*file);
    slcLog(wording.level, wording.locked, file_.descriptor(), path.c_str());

    // Another process may have deleted the document while we waited for its lock. Writing to that
    // orphan would lose the change, so start again from the name.
    if (file_.isStillAt(path)) return kOk;
    closeSLCDocumentFileHandle();
    if (std::chrono::steady_clock::now() >= end) {
      logFileError(Level::error, wording.notLocked, path, os::Status(std::errc::timed_out));
      return kOpenFailed;
    }
  }
}

SLCacheStatus DocumentFile::readCacheDocDataAtPath(std::string& text) {
  try {
    auto content = file_.readAll();
    if (!content) {
      logFileError(Level::error,
                   "ERROR:Couldn't read data from cache doc reference:%s. errno:%d-%s.", path_,
                   content.status());
      return kReadFailed;
    }
    text = std::move(*content);
  } catch (const std::bad_alloc&) {
    slcLog(Level::error, "ERROR:Ran out of memory trying to read a cache doc file");
    return kNoMemoryToRead;
  }
  // A first writer that was killed just after claiming its space leaves nothing but filler.
  if (text.find_first_not_of(kFiller) == std::string::npos) {
    slcLog(Level::error, "ERROR:Found empty file:%s.", path_.c_str());
    return kNoDocument;
  }
  slcLog(Level::debug, "readCacheDocDataAtPath: [ %zu ] AtPath [ %s ] ", text.size(),
         path_.c_str());
  return kOk;
}

SLCacheStatus DocumentFile::writeCacheDocDataAtPath(std::string_view text) {
  const auto before = file_.info();
  if (const os::Status rewound = before ? file_.rewind() : before.status(); !rewound) {
    logFileError(Level::error, "ERROR:Failed to reset the file position for write %s, errno:%d-%s.",
                 path_, rewound);
    return kSeekFailed;
  }
  const bool isFirstText = before->size == 0;
  if (const SLCacheStatus status = replaceText(text, isFirstText); status != kOk) {
    if (isFirstText) (void)os::removeFile(path_);
    return status;
  }
  if (const os::Status hidden = resetFlags(); !hidden) {
    logFileError(Level::info, "fchflags UF_HIDDEN not succeded %s, errno:%d-%s.", path_, hidden);
  }
  return kOk;
}

void DocumentFile::closeSLCDocumentFileHandle() {
  if (!isOpen()) return;
  // Closing alone would leave the lock with a child that the host has forked meanwhile.
  const os::Status unlocked = file_.unlock();
  const os::Status closed = file_.close();
  try {
    logClosing(unlocked, closed);
  } catch (const std::exception&) {
    // This runs in the destructor, and the lock is gone whether or not that could be said.
  }
}

void DocumentFile::logClosing(os::Status unlocked, os::Status closed) const {
  if (purpose_ != Purpose::read) {
    if (!unlocked) {
      slcLog(Level::info, "Failed to flock file, errno:%d-%s.", unlocked.number(),
             unlocked.text().c_str());
    }
    if (!closed) {
      slcLog(Level::info, "Failed to close file, errno:%d-%s.", closed.number(),
             closed.text().c_str());
    }
    return;
  }
  if (unlocked) {
    slcLog(Level::debug, "readCacheDocDataAtPath: released file lock successfully [ %s ]",
           path_.c_str());
  } else {
    logFileError(Level::error, "ERROR:Unable to release flock on the file:%s. errno:%d-%s.", path_,
                 unlocked);
  }
  if (closed) {
    slcLog(Level::debug, "readCacheDocDataAtPath: closed file successfully [ %s ]", path_.c_str());
  } else {
    logFileError(Level::error, "ERROR:Unable to close file fd:%s. errno:%d-%s.", path_, closed);
  }
}

os::Result<File> DocumentFile::openForWriting() const {
  auto file = File::openOrCreate(path_, File::Access::readWrite, kSharedFileMode);
  if (file) return file;

  // A flag such as "immutable" may be in the way.
  slcLog(Level::info, "%s", wordingOf(purpose_).resettingFlags);
  if (const os::Status reset = resetFlags(); !reset) {
    logFileError(Level::info, "chflags UF_HIDDEN not succeded (for unlocking) %s, errno:%d-%s.",
                 path_, reset);
    return reset;
  }
  slcLog(Level::info, "%s", wordingOf(purpose_).flagsReset);
  return File::openOrCreate(path_, File::Access::readWrite, kSharedFileMode);
}

os::Status DocumentFile::resetFlags() const {
  return os::setHidden(path_, os::baseName(path_) != encodeSubDomainToFileName(kFeaturesHive));
}

SLCacheStatus DocumentFile::replaceText(std::string_view text, bool isFirstText) {
  if (const os::Status written = file_.overwrite(text, kFiller); !written) {
    logFileError(Level::error, "ERROR:Writing a chache doc file failed %s, errno:%d-%s.", path_,
                 written);
    return kWriteFailed;
  }
  if (const os::Status cut = file_.truncate(text.size()); !cut) {
    logFileError(Level::info, "ftruncate not succeded %s, errno:%d-%s.", path_, cut);
    return kWriteFailed;
  }
  os::Status flushed = file_.flush();
  if (flushed && isFirstText) flushed = os::flushFolder(os::parentPath(path_));
  if (!flushed) {
    logFileError(Level::info, "fsync not succeded %s, errno:%d-%s.", path_, flushed);
    return kWriteFailed;
  }
  return kOk;
}

}  // namespace talvo::slcache
