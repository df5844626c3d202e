// The marks that the public headers put on their declarations.
#pragma once

// Exported from libtalvo.so. Everything without this mark is hidden.
#define TALVO_API __attribute__((visibility("default")))

// Has the compiler check a printf-style format. Positions count from 1, and `this` counts;
// `first_argument` is 0 for a function that takes a va_list.
#define TALVO_PRINTF(format_position, first_argument) \
  __attribute__((format(printf, format_position, first_argument)))

// Around the flat functions, which have C linkage and whose declarations also compile as C.
#ifdef __cplusplus
#define TALVO_BEGIN_C extern "C" {
#define TALVO_END_C }
#else
#define TALVO_BEGIN_C
#define TALVO_END_C
#endif
