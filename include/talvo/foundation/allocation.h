// The allocator and the memory routines under the blobs. Any thread may call these.
#pragma once

#include <stddef.h>

#include "talvo/export.h"

TALVO_BEGIN_C

// As malloc, realloc and free.
TALVO_API void* nq_alloc(size_t size);
TALVO_API void* nq_realloc(void* memory, size_t size);
TALVO_API void nq_free(void* memory);

// As their namesakes of the C library, except that pointers may be null with a count of 0, as those
// of empty blobs are.
TALVO_API void* nq_memcpy(void* destination, const void* source, size_t count);
TALVO_API void* nq_memmove(void* destination, const void* source, size_t count);
TALVO_API void* nq_memset(void* destination, int byte, size_t count);
TALVO_API int nq_memcmp(const void* first, const void* second, size_t count);
TALVO_API size_t nq_strlen(const char* text);
TALVO_API char* nq_strcpy(char* destination, const char* source);

TALVO_END_C

#ifdef __cplusplus

// These never answer null, not even for a size of 0. They throw a SimpleException with the code
// kNqAllocationFailed instead, and `memory` then stays as it was. Release with nq_free.
TALVO_API void* nq_sure_alloc(size_t size);
TALVO_API void* nq_sure_realloc(void* memory, size_t size);

// Has `new` allocate the objects of derived classes with nq_sure_alloc.
class TALVO_API CBase {
 public:
  static void* operator new(size_t size);
  static void* operator new[](size_t size);
  static void operator delete(void* object) noexcept;
  static void operator delete[](void* objects) noexcept;
};

#endif
