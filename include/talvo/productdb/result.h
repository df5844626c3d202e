// What the functions of the product databases answer.
#pragma once

#include <stdint.h>

#include "talvo/export.h"

typedef int32_t tarnResult;

enum {
  tarnOK = 0,
  // A closed store, something else in the place of a database file, a failed schema statement, or
  // a path that cannot be derived.
  tarnFailed = 1,
  tarnNoMemory = 3,
  // A full or failing disk, a damaged file, a file that is no database, or a folder that cannot be.
  tarnIOError = 4,
  // A schema table lacks a version, or the installer database is gone while its backup exists.
  tarnInconsistent = 5,
  // A constraint or a trigger refused the statement. The transaction stays open.
  tarnConstraint = 6,
  // No such row, or no such file.
  tarnNotFound = 8,
  // A null pointer, a path that is too long, or a schema version below 1.
  tarnBadArgument = 10,
  tarnPermission = 11,
  // Any other complaint of SQLite's, such as bad SQL or a missing table.
  tarnDatabaseError = 12,
  // The file is of a schema that this library must not touch.
  tarnNewerSchema = 13,
  // Somebody else held the file's lock for more than two seconds.
  tarnBusy = 14,
};

#ifdef __cplusplus
// The result that stands for one of SQLite's primary result codes. Any thread.
TALVO_API tarnResult tarniSQLiteErrorMap(int sqliteCode);
#endif
