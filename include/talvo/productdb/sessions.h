// Sessions on the three databases in the root folder:
//
//   Talvo PCD/pcd.db          product configuration, written by root
//   Talvo PCD/cache/cache.db  the cache, written by every user
//   tarn/tarn.db              the installer database, written by root
//
// The first write of a session starts a transaction, which holds the file's write lock until a
// commit, a rollback or the close. Other writers wait two seconds for it and then get tarnBusy.
//
// A session is used by one thread at a time; distinct sessions are independent. The texts and lists
// that it hands out are its own and stay valid, unchanged, until it is closed. A null session, text
// or `out` is answered with tarnBadArgument.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "talvo/export.h"
#include "talvo/productdb/result.h"

typedef struct TarnSession TarnSession;

TALVO_BEGIN_C

// Opens a session, after creating or upgrading the file where that is needed and possible. Only
// root creates folders. `*out` is null after a failure.
TALVO_API tarnResult tarnOpenSession(TarnSession** out, bool readOnly);
TALVO_API tarnResult pcdOpenCacheSession(TarnSession** out, bool readOnly);

// The same for pcd.db, after which cache.db is created or upgraded too. When only that fails, the
// answer is tarnBadArgument and the session is open: close `*out` whenever it is not null.
TALVO_API tarnResult pcdOpenSession(TarnSession** out, bool readOnly);

// Like the above, but tarnNotFound with `*out` untouched when the file is missing.
TALVO_API tarnResult tarnOpenSessionNoCreate(TarnSession** out, bool readOnly);
TALVO_API tarnResult pcdOpenCacheSessionNoCreate(TarnSession** out, bool readOnly);
TALVO_API tarnResult pcdOpenSessionNoCreate(TarnSession** out, bool readOnly);

// Makes the session's writes durable. After tarnBusy they are still pending, for another commit or
// a rollback. When a failure such as a full disk has undone the transaction, the commit discards
// what was written since and answers that failure.
TALVO_API tarnResult tarnSessionCommit(TarnSession* session);
TALVO_API tarnResult tarnSessionRollback(TarnSession* session);

// Commits and frees the session. It is gone whatever the answer, and so are the writes of a commit
// that failed.
TALVO_API tarnResult tarnCloseSession(TarnSession* session);

// Second names of the three above. Either name takes a session on any file.
TALVO_API tarnResult pcdSessionCommit(TarnSession* session);
TALVO_API tarnResult pcdSessionRollback(TarnSession* session);
TALVO_API tarnResult pcdCloseSession(TarnSession* session);

// When the file was last changed, in seconds since 1970; tarnNotFound without it. Any thread.
TALVO_API tarnResult tarnGetLastModTime(uint32_t* out);
TALVO_API tarnResult pcdGetLastModTime(uint32_t* out);
TALVO_API tarnResult pcdCacheGetLastModTime(uint32_t* out);

// Domain data are texts addressed by a domain number, a subdomain and a key. pcd.db and cache.db
// keep them; a session on tarn.db answers tarnDatabaseError.

// tarnNotFound with `*out` null when there is no such row. SQL NULL gives null too.
TALVO_API tarnResult pcdGetDomainData(TarnSession* session, int domain, const char* subdomain,
                                      const char* key, const char** out);

// Adds or replaces a row. A null value removes it.
TALVO_API tarnResult pcdSetDomainData(TarnSession* session, int domain, const char* subdomain,
                                      const char* key, const char* value);

// Succeeds also when there is no such row.
TALVO_API tarnResult pcdRemoveDomainData(TarnSession* session, int domain, const char* subdomain,
                                         const char* key);

// Lists that end with a null, in no particular order. tarnNotFound with an empty list for none.
TALVO_API tarnResult pcdGetDomainDataKeys(TarnSession* session, int domain, const char* subdomain,
                                          const char* const** out);
TALVO_API tarnResult pcdGetDomainDataSubdomains(TarnSession* session, int domain,
                                                const char* const** out);

TALVO_END_C
