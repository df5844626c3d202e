// Product configuration data: texts addressed by a hive and a key, in the master store (one XML
// file per product payload) or in the cache store (one XML document per hive).
//
// The service is one object per process, used by one thread at a time: a host with several threads
// serialises every call, the get and the release included. Other processes may use the same stores
// at any time. A write or removal that answers 0 has been committed.
//
// The service reads a payload's file once, and each commit rewrites every file that it has read, so
// in the master store the last process to commit wins. A change whose commit failed stays, and goes
// with the next commit. Values of a master hive that no payload's file holds live only in memory.
//
// The flat functions below read, write and list. A C++ host has the other operations as well, as
// virtual functions of the object (talvo/pcd/service.h).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "talvo/export.h"
#include "talvo/foundation/services.h"
#include "talvo/pcd/status.h"

#ifdef __cplusplus
#include "talvo/pcd/service.h"
#endif

TALVO_OPAQUE(_KestraPCDService);

TALVO_BEGIN_C

// The service, with a reference that the caller drops with ServiceRelease; null for want of memory.
// `configPath`, which may be null, names a payload's configuration file. The next operation on the
// master store loads it, once. When it cannot be loaded while the store is being opened, that one
// read, write or listing is served by the cache store. Payloads whose files lie in the store's own
// folder need no path: they are found by their hive's name.
TALVO_API _KestraPCDService* PCDServiceGetShared(const char* configPath);

TALVO_API uint32_t PCDServiceTypeCode(void);

// Copies a value and its terminator into the buffer, which is left alone on failure. A value that
// does not fit answers kPCDBufferTooSmall from the cache store and kPCDUnexpected from the master
// store. With `freshSession` the value comes from the disk, not from what the service has loaded.
TALVO_API PCDServiceStatus PCDServiceValueForKeyInSubDomain(_KestraPCDService* service,
                                                            char* buffer, uint32_t size,
                                                            const char* key, const char* hive,
                                                            PCDStoreKind useCache,
                                                            bool freshSession);

// Sets a value, which must not be empty. The cache store makes a missing hive; the master store
// takes only hives that it knows.
TALVO_API PCDServiceStatus PCDServiceSetValueForKeyInSubDomain(_KestraPCDService* service,
                                                               const char* value, const char* key,
                                                               const char* hive,
                                                               PCDStoreKind useCache);

// Appends the names of the store's hives to the list, which is left alone on failure.
TALVO_API PCDServiceStatus PCDServiceAllSubDomains(_KestraPCDService* service,
                                                   _KestraStringList* list, PCDStoreKind useCache);

TALVO_END_C
