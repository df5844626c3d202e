/*
 * Turns bytes into hexadecimal digits and back, and base64 text into bytes. Both hex directions
 * answer the needed size for a null output, the encoder's with a terminator included.
 */
#include "foundation/util/codecs.h"

#include <climits>
#include <string_view>

#include "os/base64.h"

namespace talvo {
namespace {

// The largest count for which 2 * count + 1 still fits an int: 1073741823 gives 2147483647.
constexpr int kMaxHexBytes = (INT_MAX - 1) / 2;

}  // namespace

int hexEncode(const unsigned char* bytes, std::int32_t count, char* text) {
  if (bytes == nullptr || count < 1 || count > kMaxHexBytes) return kHexBadArgument;
  if (text == nullptr) return 2 * count + 1;
  for (int i = 0; i < count; ++i) {
    *text++ = hexDigit(bytes[i] >> 4);
    *text++ = hexDigit(bytes[i]);
  }
  *text = '\0';
  return 2 * count;
}

int hexDecode(const char* text, unsigned char* bytes) {
  if (text == nullptr) return kHexBadArgument;
  const std::string_view digits = text;
  if (digits.size() % 2 != 0) return kHexOddLength;
  if (digits.size() / 2 > kMaxHexBytes) return kHexBadArgument;
  // A size query skips the loop and so checks no digits: "ZZ" answers 1 without a buffer,
  // kHexBadDigit with one.
  for (std::size_t i = 0; bytes != nullptr && i < digits.size(); i += 2) {
    const int high = hexDigitValue(digits[i]);
    const int low = hexDigitValue(digits[i + 1]);
    if (high == kHexBadDigit || low == kHexBadDigit) return kHexBadDigit;
    *bytes++ = static_cast<unsigned char>(high << 4 | low);
  }
  return static_cast<int>(digits.size() / 2);
}

std::size_t base64DecodeToString(const char* text, std::size_t length, std::string& bytes) {
  bytes = text != nullptr ? base64::decodeStrictly({text, length}, base64::kStandard) : "";
  return bytes.size();
}

}  // namespace talvo
