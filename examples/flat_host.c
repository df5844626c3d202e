// A host in C: writes a value to the cache store and lists the store's hives.
// Build: cc flat_host.c $(pkg-config --cflags --libs talvo)

#include <stdio.h>
#include <talvo/analytics.h>
#include <talvo/foundation.h>
#include <talvo/pcd.h>
#include <talvo/productdb.h>

int main(void) {
  _KestraPCDService* service = PCDServiceGetShared(NULL);
  _KestraStringList* hives = StringListCreate();

  PCDServiceStatus status =
      PCDServiceSetValueForKeyInSubDomain(service, "C", "Language", "FlatHost", kPCDCacheStore);
  if (status == kPCDSuccess) status = PCDServiceAllSubDomains(service, hives, kPCDCacheStore);
  for (const char* hive; (hive = StringListNext(hives)) != NULL;) puts(hive);

  ServiceRelease(hives);
  ServiceRelease(service);
  return status == kPCDSuccess ? 0 : 1;
}
