/*
 * Copies, appends and formats within a given buffer size. Copies and appends share one helper,
 * which limits the length, moves the bytes and terminates them; an append merely points it at the
 * end of the present text.
 */
#include "foundation/util/strings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace talvo {
namespace {

// The source may lie inside the destination.
std::size_t copyTerminated(char* destination, std::size_t size, const char* source,
                           std::size_t count) {
  // Without room not even a terminator may be written. An append gets here when the destination
  // holds no NUL within its size.
  if (size == 0) return 0;
  const std::size_t length = ::strnlen(source, std::min(count, size - 1));
  std::memmove(destination, source, length);
  destination[length] = '\0';
  return length;
}

}  // namespace

char* safeStrCopy(char* destination, std::size_t size, const char* source) {
  copyTerminated(destination, size, source, size);
  return destination;
}

char* safeStrAppend(char* destination, std::size_t size, const char* source) {
  return safeStrAppendN(destination, size, source, size);
}

char* safeStrCopyN(char* destination, std::size_t size, const char* source, std::size_t count) {
  const std::size_t length = copyTerminated(destination, size, source, count);
  // Padding stops at the buffer's end: "ab" with count 5 and size 8 clears bytes 2 to 4, with size
  // 4 only 2 and 3.
  std::fill(destination + length, destination + std::min(count, size), '\0');
  return destination;
}

char* safeStrAppendN(char* destination, std::size_t size, const char* source, std::size_t count) {
  const std::size_t used = ::strnlen(destination, size);
  copyTerminated(destination + used, size - used, source, count);
  return destination;
}

int formatString(char* buffer, std::size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = formatStringV(buffer, size, format, arguments);
  va_end(arguments);
  return length;
}

int formatStringV(char* buffer, std::size_t size, const char* format, va_list arguments) {
  // This uses up `arguments`; a caller that needs them again must va_copy them first.
  const int length = std::vsnprintf(buffer, size, format, arguments);
  if (length < 0 && size > 0) buffer[0] = '\0';
  return length;
}

std::size_t stringLength(const char* text) {
  return std::strlen(text);
}

char* duplicateString(const char* text) {
  return ::strdup(text);
}

}  // namespace talvo
