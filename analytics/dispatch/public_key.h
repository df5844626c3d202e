// The key that verifies endpoint tables, which the build takes from TALVO_DISPATCH_PUBLIC_KEY.
#pragma once

namespace talvo::qrm::analytics {

inline constexpr int kModulusLength = 256;
inline constexpr int kExponentLength = 3;

// Both answer the length of their big-endian number, and restore it into a buffer that is not null.
int getModulusBytes(unsigned char* buffer);
int getExponentBytes(unsigned char* buffer);

}  // namespace talvo::qrm::analytics
