// The cache store's two folders. Documents are read from the primary one, whose status counts. The
// secondary one mirrors it as well as it can, and only where its parent folder exists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pcd/slcache/document_file.h"
#include "pcd/slcache/status.h"

namespace talvo::slcache {

// Keeps no state. What changes a document takes the primary file, locked since it was read, so that
// nothing can have come between the decision and the deed.
class SLCacheStore {
 public:
  // kNoStoreFolder or kWriteFailed unless the primary folder is there and writable.
  static SLCacheStatus checkCacheStores();
  // The names of all its entries, after the same check.
  static SLCacheStatus listCacheStore(std::vector<std::string>& names);

  // Locks the primary file. For an update, the folder and the file are created when missing.
  static SLCacheStatus openCacheDoc(const std::string& fileName, DocumentFile::Purpose purpose,
                                    DocumentFile& file);
  // Locks and reads it. kNoDocument when it is missing or empty.
  static SLCacheStatus readCacheDoc(const std::string& fileName, std::string& text,
                                    DocumentFile::Purpose purpose, DocumentFile& file);
  // The same under a shared lock, which is released again.
  static SLCacheStatus readCacheDoc(const std::string& fileName, std::string& text);

  // Writes and closes the primary file and, if that succeeded, writes the mirror.
  static SLCacheStatus saveCacheDoc(const std::string& fileName, std::string_view text,
                                    DocumentFile& file);

  // Deletes both copies. A file that is not open stands for a primary copy that was missing, and
  // gives kNoDocument.
  static SLCacheStatus deleteCacheDoc(const std::string& fileName, const DocumentFile& file);
  // Deletes both copies, as far as it can, and closes the file.
  static void deleteCorruptedCacheDoc(const std::string& fileName, DocumentFile& file);

  // The file whose presence allows logging.
  static std::string getDebugMarkerPath();
};

}  // namespace talvo::slcache
