#include "pcd/pcf/utf8.h"

#include <array>
#include <bit>

namespace talvo::pcf {
namespace {

// The first code point that needs two, three and four bytes.
constexpr std::array<char32_t, 3> kSmallest = {0x80, 0x800, 0x10000};
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kLargest = 0x10FFFF;

// 0 for ASCII, 1 for a continuation byte, else the length of the sequence that the byte begins.
std::size_t leadingOnes(char byte) {
  return static_cast<std::size_t>(std::countl_one(static_cast<unsigned char>(byte)));
}

// The length of the character at the start of the text, or 0 when none is there.
std::size_t characterLength(std::string_view text) {
  const std::size_t length = leadingOnes(text.front());
  if (length == 0) return 1;
  if (length == 1 || length > 4 || length > text.size()) return 0;

  char32_t point = static_cast<unsigned char>(text.front()) & (0x7FU >> length);
  for (const char byte : text.substr(1, length - 1)) {
    if (leadingOnes(byte) != 1) return 0;
    point = point << 6 | (static_cast<unsigned char>(byte) & 0x3FU);
  }
  const bool isSurrogate = point >= kFirstSurrogate && point <= kLastSurrogate;
  return point < kSmallest[length - 2] || point > kLargest || isSurrogate ? 0 : length;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = characterLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

}  // namespace talvo::pcf
