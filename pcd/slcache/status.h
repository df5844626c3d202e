// What every operation of the cache store answers.
#pragma once

#include <cstdint>

namespace talvo::slcache {

// The numbers show in messages and error events, and the PCD service maps them by range.
enum SLCacheStatus : std::int32_t {
  kOk = 0,
  kException = 2,        // Caught while a file was read or written; or a document has no root.
  kInvalidArgument = 4,  // An empty text or an invalid handle.
  kNullArgument = 5,
  kNoMemory = 7,
  kNullListAddress = 8,
  kSyncFailed = 10,  // For at least one document.
  kNotFound = 519,   // The node or the key.

  // Files and folders.
  kNoDocument = 769,  // No file, or an empty one.
  kReadFailed = 770,
  kUnreadable = 772,
  kSeekFailed = 777,
  kFolderNotCreated = 778,
  kWriteFailed = 779,  // Also a folder that is not writable.
  kOpenFailed = 780,   // Also a failed lock, and anything but a regular file.
  kDeleteFailed = 783,
  kNoMemoryToRead = 784,
  kNoStoreFolder = 795,

  // Document texts.
  kPrintFailed = 1028,
  kCorrupt = 1030,
};

}  // namespace talvo::slcache
