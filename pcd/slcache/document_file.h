// One copy of a document on the disk, and the lock that every process takes before it looks.
#pragma once

#include <string>
#include <string_view>

#include "os/file.h"
#include "pcd/slcache/status.h"

namespace talvo::slcache {

// While it is open, the file is locked and no peer can change or delete it. Documents are rewritten
// in place, because peers wait for the lock of the very file that they have opened.
class DocumentFile {
 public:
  enum class Purpose {
    read,    // Shares the lock.
    remove,  // Needs no right to write the file.
    update,  // Creates a missing file, so that even the first writers have a lock to wait for.
    mirror,  // The same for the copy that nobody reads.
  };

  DocumentFile() = default;
  ~DocumentFile() { closeSLCDocumentFileHandle(); }

  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;

  // Waits for the lock, and answers kOpenFailed when it is not had within the bound of lock waits.
  // kOpenFailed for anything but a regular file too; kNoDocument for a missing one that the purpose
  // does not create.
  SLCacheStatus open(const std::string& path, Purpose purpose);
  bool isOpen() const { return file_.isOpen(); }
  const std::string& path() const { return path_; }

  // The whole text, once after opening. kNoDocument for an empty file, which stays open.
  SLCacheStatus readCacheDocDataAtPath(std::string& text);

  // Replaces the text and brings it to the disk. A full disk leaves the old text.
  SLCacheStatus writeCacheDocDataAtPath(std::string_view text);

  void closeSLCDocumentFileHandle();

 private:
  os::Result<os::File> openForWriting() const;
  os::Status resetFlags() const;
  SLCacheStatus replaceText(std::string_view text, bool isFirstText);
  void logClosing(os::Status unlocked, os::Status closed) const;

  std::string path_;
  Purpose purpose_ = Purpose::read;
  os::File file_;
};

}  // namespace talvo::slcache
