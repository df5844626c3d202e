// The backup of the installer database: tarn/tarn.db is kept as backup/tarn.db in the root folder.
// Any thread may call these.
#pragma once

#include "talvo/export.h"
#include "talvo/productdb/result.h"

TALVO_BEGIN_C

// Replaces the backup with the committed state of the database, byte for byte. Open sessions, those
// of this process included, keep their locks and their uncommitted writes; their commits wait for
// the copy. After a failure the former backup is intact.
//   tarnNotFound    there is no database
//   tarnPermission  the backup folder is missing, and only root creates it
//   tarnBusy        a writer kept readers out, as one does whose transaction has outgrown its cache
//   tarnIOError     the file is empty, unreadable or no database, or the copy failed
TALVO_API tarnResult tarnBackup(void);

TALVO_END_C

#ifdef __cplusplus
// tarnInconsistent when the database is missing while its backup exists, else tarnOK. Reads no
// content and restores nothing.
TALVO_API tarnResult tarnVerifyIntegrity();
#endif
