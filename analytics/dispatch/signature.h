// The endpoint table's signature: RSA with PKCS #1 v1.5 padding over a bare SHA-256 digest, without
// the usual prefix that names the hash. Any thread may call these.
#pragma once

#include <array>
#include <string_view>

#include "analytics/dispatch/dispatch_status.h"

namespace talvo::qrm::analytics {

using Sha256Digest = std::array<unsigned char, 32>;

DispatchStatus computeSha256(std::string_view bytes, Sha256Digest& digest);

// Against the public key that the library was built with.
DispatchStatus verifyTableSignature(std::string_view signature, const Sha256Digest& digest);

}  // namespace talvo::qrm::analytics
