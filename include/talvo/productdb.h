// The product databases: SQLite files with payloads, collections and free-form domain data. A C
// host gets the sessions, the backup and the schema tables. Nothing here logs or throws.
#pragma once

#include "talvo/productdb/backup.h"
#include "talvo/productdb/result.h"
#include "talvo/productdb/schemas.h"
#include "talvo/productdb/sessions.h"

#ifdef __cplusplus
#include "talvo/productdb/alias.h"
#include "talvo/productdb/data_store.h"
#include "talvo/productdb/files.h"
#include "talvo/productdb/folders.h"
#include "talvo/productdb/paths.h"
#include "talvo/productdb/pool.h"
#endif
