// The arithmetic under every base64 dialect of the library. It lies in os/ because that is the one
// folder that all of them can see. What to do with padding and foreign characters is theirs to say.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvo::base64 {

inline constexpr char kPadding = '=';

class Alphabet {
 public:
  static constexpr std::uint8_t kForeign = 0xFF;

  // Letters and decimal digits, and then the two characters in which the dialects differ.
  constexpr Alphabet(char digit62, char digit63) {
    std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
        .copy(digits_.data(), digits_.size());
    digits_[62] = digit62;
    digits_[63] = digit63;
    values_.fill(kForeign);
    for (std::uint8_t value = 0; const char digit : digits_) values_[index(digit)] = value++;
  }

  // The same alphabet, which also reads `character` as `value` but never writes it.
  constexpr Alphabet alsoReading(char character, std::uint8_t value) const {
    Alphabet wider = *this;
    wider.values_[index(character)] = value;
    return wider;
  }

  constexpr char digit(std::uint32_t value) const { return digits_[value % digits_.size()]; }
  // 0 to 63, or kForeign.
  constexpr std::uint8_t value(char character) const { return values_[index(character)]; }

 private:
  static constexpr std::size_t index(char character) {
    return static_cast<unsigned char>(character);
  }

  std::array<char, 64> digits_{};
  std::array<std::uint8_t, 256> values_{};
};

inline constexpr Alphabet kStandard('+', '/');

constexpr std::size_t encodedLength(std::size_t bytes) {
  return (bytes + 2) / 3 * 4;
}

// The most bytes that a text of this length can hold.
constexpr std::size_t maxDecodedLength(std::size_t characters) {
  return characters * 3 / 4;
}

// Writes encodedLength characters, padded and without a terminator, and answers their end.
char* encode(std::string_view bytes, const Alphabet& alphabet, char* out);
std::string encode(std::string_view bytes, const Alphabet& alphabet);

// Decodes runs of digits into a buffer that has room for maxDecodedLength of all the text fed.
class Decoder {
 public:
  Decoder(const Alphabet& alphabet, char* out) : alphabet_(alphabet), out_(out) {}

  // Takes digits up to the first foreign character, padding included, and answers how many. An
  // unfinished group goes on with the next call.
  std::size_t feed(std::string_view text);

  // The digits of the unfinished group, 0 to 3.
  int pendingDigits() const { return pending_; }

  // Ends the unfinished group, whose n digits give n - 1 bytes, and answers the end of the output.
  char* finish();

 private:
  const Alphabet& alphabet_;
  char* out_;
  std::uint32_t group_ = 0;
  int pending_ = 0;
};

// The strict dialect: nothing unless the length is a multiple of four, and then the bytes before
// the first foreign character.
std::string decodeStrictly(std::string_view text, const Alphabet& alphabet);

}  // namespace talvo::base64
