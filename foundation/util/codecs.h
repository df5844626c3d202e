// Strict hexadecimal and base64 codecs for the library's own use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talvo {

inline constexpr int kHexBadArgument = -1;
inline constexpr int kHexOddLength = -2;
inline constexpr int kHexBadDigit = -3;

// The upper-case digit of the value's low four bits.
constexpr char hexDigit(unsigned value) {
  return "0123456789ABCDEF"[value % 16];
}

// 0 to 15 for a digit of either case, else kHexBadDigit.
constexpr int hexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return kHexBadDigit;
}

// Writes two digits a byte and a terminator, and answers the number of digits. For a null `text` it
// answers the size needed. kHexBadArgument without bytes, or with more than the answer can count.
int hexEncode(const unsigned char* bytes, std::int32_t count, char* text);

// Answers the number of bytes, which for null `bytes` is the size needed, or one of the codes
// above. The bytes before a bad digit are written.
int hexDecode(const char* text, unsigned char* bytes);

// Decodes up to the first character outside the standard alphabet, and nothing at all unless
// `length` is a multiple of four. Answers the length of `bytes`.
std::size_t base64DecodeToString(const char* text, std::size_t length, std::string& bytes);

}  // namespace talvo
