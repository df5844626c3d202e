#include "tests/analytics/peers/certificates.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace talvo::test {
namespace {

constexpr long kDay = 24 * 60 * 60;

Certificate make(const Certificate* issuer, const std::string& name, int daysLeft, int extensionId,
                 const std::string& extensionValue) {
  Certificate made{{EVP_EC_gen("P-256"), EVP_PKEY_free}, {X509_new(), X509_free}};
  if (issuer == nullptr) issuer = &made;
  X509* x509 = made.x509.get();
  X509_set_version(x509, X509_VERSION_3);
  X509_set_pubkey(x509, made.key.get());
  X509_gmtime_adj(X509_getm_notBefore(x509), -7 * kDay);
  X509_gmtime_adj(X509_getm_notAfter(x509), daysLeft * kDay);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x509), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  X509_set_issuer_name(x509, X509_get_subject_name(issuer->x509.get()));

  X509_EXTENSION* extension =
      X509V3_EXT_conf_nid(nullptr, nullptr, extensionId, extensionValue.c_str());
  X509_add_ext(x509, extension, -1);
  X509_EXTENSION_free(extension);
  EXPECT_GT(X509_sign(x509, issuer->key.get(), EVP_sha256()), 0);
  return made;
}

}  // namespace

Certificate makeCertificate(const Certificate* issuer, const std::string& address, int daysLeft) {
  return make(issuer, "Ingest", daysLeft, NID_subject_alt_name, "IP:" + address);
}

Certificate makeAuthority(const std::string& name) {
  return make(nullptr, name, 1, NID_basic_constraints, "critical,CA:TRUE");
}

TrustedAuthority::TrustedAuthority() {
  BIO* bundle = BIO_new_file("/etc/ssl/certs/ca-certificates.crt", "w");
  EXPECT_EQ(PEM_write_bio_X509(bundle, certificate_.x509.get()), 1);
  BIO_free(bundle);
}

}  // namespace talvo::test
