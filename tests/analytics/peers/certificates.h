// Certificates that are made on the spot.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "tests/support/isolation.h"

namespace talvo::test {

struct Certificate {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> x509;
};

// For the server at `address`, and signed by `issuer` or else by itself. It is valid until
// `daysLeft` days from now.
Certificate makeCertificate(const Certificate* issuer, const std::string& address = "127.0.0.1",
                            int daysLeft = 1);
Certificate makeAuthority(const std::string& name);

// While it lives, a new authority is the only one that this process and its children trust. Needs
// TALVO_SKIP_UNLESS_ISOLATED.
class TrustedAuthority {
 public:
  TrustedAuthority();

  const Certificate* certificate() const { return &certificate_; }

 private:
  SmallDisk store_{"/etc/ssl/certs"};
  Certificate certificate_ = makeAuthority("Trusted");
};

}  // namespace talvo::test
