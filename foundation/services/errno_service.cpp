#include "foundation/services/errno_service.h"

#include <mutex>

namespace {

constexpr std::uint32_t kTypeCode = 0x45727220;  // "Err "

// Not a reference. The lock lets threads race for the first service of a process.
constinit std::mutex sharedMutex;
constinit _KestraErrnoService* shared = nullptr;

}  // namespace

_KestraErrnoService* _KestraErrnoService::GetShared() {
  const std::lock_guard lock(sharedMutex);
  // A host that released the service once too often has destroyed it; make a new one then.
  if (shared == nullptr || !shared->RetainUnlessDying()) {
    shared = new _KestraErrnoService;  // The process's own reference.
    shared->Retain();
  }
  return shared;
}

_KestraErrnoService::~_KestraErrnoService() {
  const std::lock_guard lock(sharedMutex);
  if (shared == this) shared = nullptr;
}

_KestraErrnoService* ErrnoServiceGetShared() {
  try {
    return _KestraErrnoService::GetShared();
  } catch (...) {
    return nullptr;
  }
}

void ErrnoServiceSet(_KestraErrnoService* service, std::int32_t value) {
  if (service != nullptr) service->SetErrno(value);
}

std::uint32_t ErrnoServiceTypeCode() {
  return kTypeCode;
}
