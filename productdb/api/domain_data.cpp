#include "productdb/api/session.h"
#include "talvo/productdb/sessions.h"

tarnResult pcdGetDomainData(TarnSession* session, int domain, const char* subdomain,
                            const char* key, const char** out) {
  if (session == nullptr || subdomain == nullptr || key == nullptr) return tarnBadArgument;
  return session->store.querySingle(
      out, "SELECT value FROM domain_data WHERE domain = %d AND subdomain = '%q' AND key = '%q'",
      domain, subdomain, key);
}

tarnResult pcdSetDomainData(TarnSession* session, int domain, const char* subdomain,
                            const char* key, const char* value) {
  if (value == nullptr) return pcdRemoveDomainData(session, domain, subdomain, key);
  if (session == nullptr || subdomain == nullptr || key == nullptr) return tarnBadArgument;
  return session->store.queryNR(
      "INSERT OR REPLACE INTO domain_data (domain, subdomain, key, value) "
      "VALUES (%d, '%q', '%q', '%q')",
      domain, subdomain, key, value);
}

tarnResult pcdRemoveDomainData(TarnSession* session, int domain, const char* subdomain,
                               const char* key) {
  if (session == nullptr || subdomain == nullptr || key == nullptr) return tarnBadArgument;
  return session->store.queryNR(
      "DELETE FROM domain_data WHERE domain = %d AND subdomain = '%q' AND key = '%q'", domain,
      subdomain, key);
}

tarnResult pcdGetDomainDataKeys(TarnSession* session, int domain, const char* subdomain,
                                const char* const** out) {
  if (session == nullptr || subdomain == nullptr) return tarnBadArgument;
  return session->store.queryList(
      out, "SELECT key FROM domain_data WHERE domain = %d AND subdomain = '%q'", domain, subdomain);
}

tarnResult pcdGetDomainDataSubdomains(TarnSession* session, int domain, const char* const** out) {
  if (session == nullptr) return tarnBadArgument;
  return session->store.queryList(
      out, "SELECT DISTINCT subdomain FROM domain_data WHERE domain = %d", domain);
}
