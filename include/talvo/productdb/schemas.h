// The layouts of the product databases, as the statements that build them.
#pragma once

#include "talvo/export.h"

// The statements that bring a file from one version to the next, ending with a null.
typedef const char* const* TarniStatementList;
// The lists of versions 1, 2 and so on, ending with a null.
typedef const TarniStatementList* TarniSchemaTable;

TALVO_BEGIN_C

// pcd.db. Its second step is empty, so the file states version 1 for ever.
TALVO_API extern const TarniStatementList gPcdSchemas[];
TALVO_API extern const char* const gPcdSchema_v1[];
TALVO_API extern const char* const gPcdSchema_v2[];

// cache.db, of which the same is true.
TALVO_API extern const TarniStatementList gOvSchemas[];
TALVO_API extern const char* const gOvSchema_v1[];
TALVO_API extern const char* const gOvSchema_v2[];

// tarn.db.
TALVO_API extern const TarniStatementList gTarnSchemas[];
TALVO_API extern const char* const gTarnSchema_v1[];
TALVO_API extern const char* const gTarnSchema_v2[];

// A payload database, for a store of schemaTypePdb.
TALVO_API extern const TarniStatementList gPdbSchemas[];
TALVO_API extern const char* const gpdbSchema_v1[];

// A media database, for a store of schemaTypeMdb. A file that states no version counts as version
// 1, so a new one stays empty until the host has loaded that version itself.
TALVO_API extern const TarniStatementList gMdbSchemas[];
TALVO_API extern const char* const gmediadbSchema_v1[];
TALVO_API extern const char* const gmediadbSchema_v2[];
TALVO_API extern const char* const gmediadbSchema_v3[];

TALVO_END_C
