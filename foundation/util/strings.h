// Bounded work on NUL-terminated texts. Whatever is written into a buffer of at least one byte is
// terminated, and cut where it does not fit.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "talvo/export.h"

namespace talvo {

// All four answer `destination`. The N forms take at most `count` characters of the source;
// safeStrCopyN pads a shorter source with NULs up to the count.
char* safeStrCopy(char* destination, std::size_t size, const char* source);
char* safeStrAppend(char* destination, std::size_t size, const char* source);
char* safeStrCopyN(char* destination, std::size_t size, const char* source, std::size_t count);
char* safeStrAppendN(char* destination, std::size_t size, const char* source, std::size_t count);

// Both answer the length of the uncut text, as vsnprintf does.
int formatString(char* buffer, std::size_t size, const char* format, ...) TALVO_PRINTF(3, 4);
int formatStringV(char* buffer, std::size_t size, const char* format, va_list arguments)
    TALVO_PRINTF(3, 0);

std::size_t stringLength(const char* text);

// A copy that the caller releases with free; null for want of memory.
char* duplicateString(const char* text);

// -1 for a null pointer, 1 for an empty text, else 0.
constexpr int isEmptyString(const char* text) {
  if (text == nullptr) return -1;
  return *text == '\0' ? 1 : 0;
}

// The text, or "" for a null pointer.
constexpr const char* orEmpty(const char* text) {
  return text != nullptr ? text : "";
}

// A-Z, a-z and 0-9, whatever the locale.
constexpr bool isAsciiAlnum(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9');
}

// Changes only A-Z, whatever the locale.
constexpr char toAsciiLower(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

}  // namespace talvo
