// The flat functions of the logging, errno and string-list services. All of them accept a null
// object, and then do nothing or answer 0 or null, except where a comment says otherwise.
#pragma once

#include <stdint.h>

#include "talvo/export.h"

// Declares an opaque class whose pointer is also that of its KestraRefObject.
#ifdef __cplusplus
#define TALVO_OPAQUE(name) class name
#else
#define TALVO_OPAQUE(name) typedef struct name name
#endif

TALVO_OPAQUE(_KestraLoggingService);
TALVO_OPAQUE(_KestraErrnoService);
TALVO_OPAQUE(_KestraStringList);

// The levels of ServiceLog. Any other number counts as informational.
enum KestraLogLevel {
  kKestraLogCritical = 1,
  kKestraLogError = 2,
  kKestraLogWarning = 3,
  kKestraLogInformational = 4,
  kKestraLogDebug = 5,
};

TALVO_BEGIN_C

// Drops one reference to any service or string list. Any thread.
TALVO_API void ServiceRelease(void* object);

// Hands a message to a logging service, or for a null service to the default one. No service of
// this library has a log file, so the message is written nowhere. `tag` is not used. Any thread.
TALVO_API void ServiceLog(_KestraLoggingService* service, const char* component, int32_t level,
                          const char* tag, const char* format, ...) TALVO_PRINTF(5, 6);
TALVO_API uint32_t LoggingServiceTypeCode(void);

// The process's holder of one error number, with a reference for the caller; null for want of
// memory. Any thread.
TALVO_API _KestraErrnoService* ErrnoServiceGetShared(void);
TALVO_API void ErrnoServiceSet(_KestraErrnoService* service, int32_t value);
TALVO_API uint32_t ErrnoServiceTypeCode(void);

// An empty list with a reference for the caller; null for want of memory. A list is used by one
// thread at a time.
TALVO_API _KestraStringList* StringListCreate(void);
TALVO_API int32_t StringListCount(const _KestraStringList* list);
// Appends a copy of the text and rewinds. A null text leaves the list as it was.
TALVO_API void StringListAppend(_KestraStringList* list, const char* text);
TALVO_API void StringListRewind(_KestraStringList* list);
// The text at the cursor, which moves on; null at the end. It stays valid as long as the list.
TALVO_API const char* StringListNext(_KestraStringList* list);
TALVO_API uint32_t StringListTypeCode(void);

TALVO_END_C
