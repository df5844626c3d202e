#include "analytics/dispatch/signature.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>

#include "analytics/dispatch/public_key.h"
#include "analytics/log/loggers.h"

namespace talvo::qrm::analytics {
namespace {

struct Freer {
  void operator()(BIGNUM* number) const { BN_free(number); }
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
  void operator()(OSSL_PARAM* parameters) const { OSSL_PARAM_free(parameters); }
  void operator()(OSSL_PARAM_BLD* builder) const { OSSL_PARAM_BLD_free(builder); }
};
template <typename T>
using Owned = std::unique_ptr<T, Freer>;

// The thread's queue of OpenSSL errors is the host's too, which would take ours for its own.
struct OwnErrors {
  OwnErrors() { ERR_set_mark(); }
  ~OwnErrors() { ERR_pop_to_mark(); }
};

struct Block {
  std::array<unsigned char, kModulusLength> bytes{};
  std::size_t length = kModulusLength;
};

// Asks OpenSSL not to tear itself down at exit, under our threads. False when it was set up by the
// host and has done so already.
bool isOpenSslUsable() {
  return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}

Owned<BIGNUM> keyNumber(const char* name, int (*getBytes)(unsigned char*)) {
  std::array<unsigned char, kModulusLength> bytes{};
  Owned<BIGNUM> number(BN_bin2bn(bytes.data(), getBytes(bytes.data()), nullptr));
  if (!number) {
    dispatchLog().error(kDispatchComponent, "Failed create publick key %s:%lu", name,
                        ERR_peek_last_error());
  }
  return number;
}

// Null on failure.
Owned<EVP_PKEY> buildPublicKey() {
  const Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  const Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
  if (!context || !builder) {
    dispatchLog().error(kDispatchComponent, "Failed to allocate memory for rsa.");
    return nullptr;
  }
  const auto exponent = keyNumber("exponent", getExponentBytes);
  const auto modulus = exponent ? keyNumber("modulus", getModulusBytes) : nullptr;
  if (!modulus ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1) {
    return nullptr;
  }

  const Owned<OSSL_PARAM> parameters(OSSL_PARAM_BLD_to_param(builder.get()));
  EVP_PKEY* key = nullptr;
  if (parameters && EVP_PKEY_fromdata_init(context.get()) == 1) {
    EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, parameters.get());
  }
  return Owned<EVP_PKEY>(key);
}

// The content of the signature block, without its padding.
DispatchStatus rsaPublicDecrypt(std::string_view signature, Block& out) {
  const OwnErrors ownErrors;
  const auto key = buildPublicKey();
  if (!key) return kDispatchBadSignature;

  const auto* bytes = reinterpret_cast<const unsigned char*>(signature.data());
  const Owned<EVP_PKEY_CTX> context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (context && EVP_PKEY_verify_recover_init(context.get()) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_verify_recover(context.get(), out.bytes.data(), &out.length, bytes,
                              signature.size()) == 1) {
    return kDispatchOk;
  }
  dispatchLog().error(kDispatchComponent, "Failed to DT public key decrypt :%lu.",
                      ERR_peek_last_error());
  return kDispatchBadSignature;
}

}  // namespace

DispatchStatus computeSha256(std::string_view bytes, Sha256Digest& digest) {
  if (!isOpenSslUsable()) return kDispatchDigestFailed;
  const OwnErrors ownErrors;
  const int done =
      EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
  return done == 1 ? kDispatchOk : kDispatchDigestFailed;
}

DispatchStatus verifyTableSignature(std::string_view signature, const Sha256Digest& digest) {
  Block block;
  if (const DispatchStatus status = rsaPublicDecrypt(signature, block); status != kDispatchOk) {
    return status;
  }
  if (block.length != digest.size()) return kDispatchBadSignature;
  const bool matches = std::equal(digest.begin(), digest.end(), block.bytes.begin());
  return matches ? kDispatchOk : kDispatchMismatch;
}

}  // namespace talvo::qrm::analytics
