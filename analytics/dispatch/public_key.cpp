#include "analytics/dispatch/public_key.h"

#include <iterator>

namespace talvo::qrm::analytics {
namespace {

// Made by cmake/DispatchKey.cmake: last byte first, each masked with the stored byte before it.
// That hides nothing from a reader; it only keeps the key from showing in a search of the binary.
constexpr unsigned char kStoredModulus[] = {TALVO_STORED_MODULUS};
constexpr unsigned char kStoredExponent[] = {TALVO_STORED_EXPONENT};
constexpr unsigned char kFirstMask = 0xA5;

static_assert(std::size(kStoredModulus) == kModulusLength);
static_assert(std::size(kStoredExponent) == kExponentLength);

int unscrambleKeyBytes(const unsigned char* stored, int count, unsigned char* out) {
  unsigned char mask = kFirstMask;
  for (int i = 0; i < count; ++i) {
    out[count - 1 - i] = stored[i] ^ mask;
    mask = stored[i];
  }
  return count;
}

}  // namespace

int getModulusBytes(unsigned char* buffer) {
  if (buffer == nullptr) return kModulusLength;
  return unscrambleKeyBytes(kStoredModulus, kModulusLength, buffer);
}

int getExponentBytes(unsigned char* buffer) {
  if (buffer == nullptr) return kExponentLength;
  return unscrambleKeyBytes(kStoredExponent, kExponentLength, buffer);
}

}  // namespace talvo::qrm::analytics
