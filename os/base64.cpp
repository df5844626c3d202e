/*
 * Turns bytes into base64 digits and back, over an alphabet that the caller passes in. Both
 * directions work on 24-bit groups, three bytes against four digits. Decoding may be spread over
 * several feeds: the decoder carries an incomplete group from one to the next, and finish writes
 * out what is left.
 */
#include "os/base64.h"

#include <algorithm>

namespace talvo::base64 {
namespace {

constexpr int kGroupBytes = 3;
constexpr int kGroupDigits = 4;
constexpr int kDigitBits = 6;

std::uint32_t byteAt(const char* bytes, int position) {
  // Without the cast, a byte of 0x80 or more could sign-extend and overwrite its neighbours' bits
  // in the group.
  return static_cast<unsigned char>(bytes[position]);
}

void encodeGroup(const char* bytes, const Alphabet& alphabet, char* out) {
  const std::uint32_t group = byteAt(bytes, 0) << 16 | byteAt(bytes, 1) << 8 | byteAt(bytes, 2);
  out[0] = alphabet.digit(group >> 18);
  out[1] = alphabet.digit(group >> 12);
  out[2] = alphabet.digit(group >> 6);
  out[3] = alphabet.digit(group);
}

char* writeBytes(std::uint32_t group, int count, char* out) {
  for (int i = 0; i < count; ++i) *out++ = static_cast<char>(group >> (16 - 8 * i));
  return out;
}

// The fast path: whole groups, for as long as all four characters are digits.
std::size_t decodeGroups(std::string_view text, const Alphabet& alphabet, char* out) {
  std::size_t taken = 0;
  for (; text.size() - taken >= kGroupDigits; taken += kGroupDigits) {
    const std::uint32_t a = alphabet.value(text[taken]);
    const std::uint32_t b = alphabet.value(text[taken + 1]);
    const std::uint32_t c = alphabet.value(text[taken + 2]);
    const std::uint32_t d = alphabet.value(text[taken + 3]);
    // One comparison covers four characters, which needs a kForeign that no OR of digit values can
    // equal or alter.
    if ((a | b | c | d) == Alphabet::kForeign) break;
    out = writeBytes(a << 18 | b << 12 | c << 6 | d, kGroupBytes, out);
  }
  return taken;
}

}  // namespace

char* encode(std::string_view bytes, const Alphabet& alphabet, char* out) {
  for (; bytes.size() >= kGroupBytes; bytes.remove_prefix(kGroupBytes), out += kGroupDigits) {
    encodeGroup(bytes.data(), alphabet, out);
  }
  if (bytes.empty()) return out;

  char last[kGroupBytes] = {};
  bytes.copy(last, kGroupBytes);
  encodeGroup(last, alphabet, out);
  // One leftover byte keeps two digits and gets two paddings; two bytes keep three and get one.
  std::fill(out + bytes.size() + 1, out + kGroupDigits, kPadding);
  return out + kGroupDigits;
}

std::string encode(std::string_view bytes, const Alphabet& alphabet) {
  std::string text(encodedLength(bytes.size()), '\0');
  encode(bytes, alphabet, text.data());
  return text;
}

std::size_t Decoder::feed(std::string_view text) {
  std::size_t taken = 0;
  while (true) {
    if (pending_ == 0) {
      // The fast path runs only between groups, since pending digits must be completed first.
      const std::size_t whole = decodeGroups(text.substr(taken), alphabet_, out_);
      taken += whole;
      out_ += maxDecodedLength(whole);
    }
    if (taken == text.size()) return taken;
    const std::uint8_t value = alphabet_.value(text[taken]);
    // The foreign character is not counted, so the caller can see where decoding stopped.
    if (value == Alphabet::kForeign) return taken;
    ++taken;
    group_ = group_ << kDigitBits | value;
    if (++pending_ == kGroupDigits) finish();
  }
}

char* Decoder::finish() {
  // Left-aligns a partial group: two digits, 19 and 16, become 0x4D0000 and yield the byte 0x4D. A
  // lone digit yields nothing.
  out_ = writeBytes(group_ << (kDigitBits * (kGroupDigits - pending_)), pending_ - 1, out_);
  group_ = 0;
  pending_ = 0;
  return out_;
}

std::string decodeStrictly(std::string_view text, const Alphabet& alphabet) {
  if (text.size() % kGroupDigits != 0) return {};
  std::string bytes(maxDecodedLength(text.size()), '\0');
  Decoder decoder(alphabet, bytes.data());
  decoder.feed(text);
  bytes.resize(decoder.finish() - bytes.data());
  return bytes;
}

}  // namespace talvo::base64
