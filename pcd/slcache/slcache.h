// The cache store: text values by hive and key, one XML document per hive, shared by all processes
// of the machine.
//
// A handle reads a hive's document on first use and works on that copy until it commits. A commit
// replays the handle's changes onto the file as it is then, so that what others wrote survives
// wherever this handle did not touch the same key.
//
// One thread at a time may use a handle. Every function answers kInvalidArgument for an invalid
// handle or an empty text and kNullArgument for another null pointer, and may throw std::bad_alloc.
#pragma once

#include <cstdint>

#include "pcd/slcache/status.h"

namespace talvo::slcache {

class SLCache;

// Levels: 2 error, 3 warning, 4 informational, 5 debug.
using SLCacheLogCallback = void (*)(std::int32_t level, const char* text);

// Touches no file. The option has no effect; callers pass 0.
SLCacheStatus SLCacheOpen(std::int32_t option, SLCache** handle);

// Commits first when `synchronise` is set, and answers that status. The handle is gone either way.
SLCacheStatus SLCacheClose(SLCache* handle, bool synchronise);

// Brings the changes to the disk and forgets every document, so that the next read is fresh.
// kSyncFailed when any document failed; its changes are dropped, and the others are still written.
SLCacheStatus SLCacheCommit(SLCache* handle);

// kOk and true; else kNoStoreFolder or kWriteFailed, and false.
SLCacheStatus SLCacheIsStoreAccessible(SLCache* handle, bool* accessible);

// The next five answer kCorrupt, once, for a file that cannot be parsed, and delete it. Except for
// the first, they answer kNoDocument for a hive without a file and kNotFound for what it lacks.

// Any bytes will do for a value, but one of white space only is read from the file as "".
SLCacheStatus SLCacheSetValue(SLCache* handle, const char* hive, const char* key,
                              const char* value);

// The value belongs to the handle and lasts until its next set, removal, commit or close.
SLCacheStatus SLCacheGetValue(SLCache* handle, const char* hive, const char* key,
                              const char** value);

// In document order. A list ends with a null pointer and goes back to SLCacheFreeStringList.
SLCacheStatus SLCacheGetAllKeysFromSubDomain(SLCache* handle, const char* hive, char*** keys);

// The commit also removes the keys that others have added meanwhile.
SLCacheStatus SLCacheDeleteSubDomain(SLCache* handle, const char* hive);

// A hive ends with its last key.
SLCacheStatus SLCacheDeleteKeyInSubDomain(SLCache* handle, const char* hive, const char* key);

// In byte order, as this handle's uncommitted changes leave them. Needs an accessible store.
SLCacheStatus SLCacheGetAllSubDomains(SLCache* handle, char*** hives);

// Frees the list and clears the pointer. kNullListAddress without an address, kInvalidArgument
// without a list.
SLCacheStatus SLCacheFreeStringList(SLCache* handle, char*** list);

// Sends the messages of all handles to the callback, if /tmp/slcache.debug exists now. Always kOk.
// Any thread may call this.
SLCacheStatus SLCacheSetLoggingMethod(SLCacheLogCallback callback);

}  // namespace talvo::slcache
