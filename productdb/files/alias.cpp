#include "talvo/productdb/alias.h"

#include <optional>
#include <string_view>
#include <utility>

#include "os/alias.h"
#include "os/base64.h"
#include "productdb/files/out_of_memory.h"

namespace talvo::productdb {
namespace {

using base64::Alphabet;

constexpr std::size_t kMaxPathLength = 1023;
constexpr std::size_t kGroupLength = 4;

// Whatever lies between "0" and "z" takes a place in a group, and counts as 0 if it is no digit.
constexpr Alphabet kAlphabet = [] {
  Alphabet alphabet = base64::kStandard;
  for (char character = '0'; character <= 'z'; ++character) {
    if (alphabet.value(character) == Alphabet::kForeign) {
      alphabet = alphabet.alsoReading(character, 0);
    }
  }
  return alphabet;
}();

std::optional<std::string> decode(std::string text) {
  std::erase_if(text, [](char c) { return kAlphabet.value(c) == Alphabet::kForeign; });
  if (text.size() % kGroupLength != 0) return std::nullopt;

  std::string bytes(base64::maxDecodedLength(text.size()), '\0');
  base64::Decoder decoder(kAlphabet, bytes.data());
  for (std::string_view rest = text; !rest.empty(); rest.remove_prefix(kGroupLength)) {
    const std::string_view group = rest.substr(0, kGroupLength);
    const std::string_view digits = group.substr(0, group.find(base64::kPadding));
    const bool padded = digits.size() < group.size();
    if (padded && (digits.size() < 2 || !group.ends_with(base64::kPadding))) return std::nullopt;
    decoder.feed(digits);
    decoder.finish();
  }
  bytes.resize(decoder.finish() - bytes.data());
  return bytes;
}

}  // namespace
}  // namespace talvo::productdb

using namespace talvo;
using namespace talvo::productdb;

constinit const std::array<unsigned char, 256> base64Code = [] {
  std::array<unsigned char, 256> values{};
  for (unsigned char value = 0; value < 64; ++value) values[kAlphabet.digit(value)] = value;
  return values;
}();

bool Kestra::Base64Decode(const std::string& text, std::vector<unsigned char>& out) {
  return ifOutOfMemory(false, [&] {
    const auto bytes = decode(text);
    if (bytes) out = std::vector<unsigned char>(bytes->begin(), bytes->end());
    return bytes.has_value();
  });
}

bool pdbiGetAliasDataForFile(const std::string& path, std::string& out) {
  return ifOutOfMemory(false, [&] {
    const auto record = os::makeAlias(path);
    if (!record) return false;
    out = base64::encode(*record, base64::kStandard);
    return true;
  });
}

bool pdbiGetAliasDataStringToPath(const std::string& text, std::string& out) {
  return ifOutOfMemory(false, [&] {
    const auto record = decode(text);
    if (!record) return false;
    auto path = os::resolveAlias(*record);
    if (!path || path->size() > kMaxPathLength) return false;
    out = std::move(*path);
    return true;
  });
}
