/*
 * A service takes its loader from ServiceLoader::Instance(), and a free function releases objects,
 * ignoring null.
 */
#include "talvo/foundation/service_object.h"

#include "foundation/services/service_loader.h"
#include "talvo/foundation/services.h"

_KestraService::_KestraService() : loader_(talvo::ServiceLoader::Instance()) {}

void ServiceRelease(void* object) {
  if (object != nullptr) static_cast<KestraRefObject*>(object)->Release();
}
