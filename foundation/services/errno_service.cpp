#include "foundation/services/errno_service.h"

namespace {

constexpr std::uint32_t kTypeCode = 0x45727220;  // "Err "

}  // namespace

_KestraErrnoService* _KestraErrnoService::GetShared() {
  static auto* const shared = new _KestraErrnoService;
  shared->Retain();
  return shared;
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
