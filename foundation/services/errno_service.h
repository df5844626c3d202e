#pragma once

#include <atomic>
#include <cstdint>

#include "talvo/foundation/service_object.h"
#include "talvo/foundation/services.h"

// Holds the number of the last failure to open the master store. Any thread.
class _KestraErrnoService final : public _KestraService {
 public:
  // With a reference for the caller. The process keeps one too, so the service is never destroyed
  // unless a host releases it once too often; the next get then makes a new one.
  static _KestraErrnoService* GetShared();

  std::uint32_t TypeCode() const override { return ErrnoServiceTypeCode(); }

  void SetErrno(std::int32_t value) { value_ = value; }
  std::int32_t value() const { return value_; }

 private:
  _KestraErrnoService() = default;
  ~_KestraErrnoService() override;

  std::atomic<std::int32_t> value_ = 0;
};
