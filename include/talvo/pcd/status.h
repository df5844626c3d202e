// The store selector and the results of the PCD service.
#pragma once

#include <stdint.h>

// Every value but 0 means the cache store, except to OpenPCD.
typedef uint8_t PCDStoreKind;
enum { kPCDMasterStore = 0, kPCDCacheStore = 1 };

typedef int32_t PCDServiceStatus;
enum {
  kPCDSuccess = 0,
  kPCDNoMasterStore = 2,     // HasHive could not open the master store.
  kPCDBadConfiguration = 3,  // A payload's file cannot be opened, or is no configuration.
  kPCDNotWritable = 5,       // The store cannot be written.
  kPCDBadArgument = 6,       // Null or empty where that is not allowed; or no store to remove from.
  kPCDNoSuchValue = 7,       // No such key or hive.
  kPCDBufferTooSmall = 8,    // The value does not fit the caller's buffer.
  kPCDReserved = 9,          // Stands for a result that the master store never gives.
  kPCDInternalError = 14,    // A store failed for want of memory, or inside itself.
  kPCDUnavailable = 15,      // A store or document is not available.
  kPCDSyncFailed = 17,       // The cache store could not write its change.
  kPCDCacheFileError = 18,   // A file or folder of the cache store failed, or the hive has none.
  kPCDMasterNotFound = 19,   // The master store has no file for the hive.
  kPCDUnexpected = -16,      // Anything else, such as a corrupt cache document.
};
