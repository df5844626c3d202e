#pragma once

#include <cstdint>

#include "analytics/service/throttle.h"
#include "talvo/analytics.h"
#include "talvo/foundation/service_object.h"

// The object behind the flat functions of talvo/analytics/service.h. There is one at a time, from
// the first get to the last release. Any thread may call it.
class _KestraAnalyticsClientService final : public _KestraService {
 public:
  static _KestraAnalyticsClientService* GetShared(const AnalyticsInitParams* parameters);

  std::uint32_t TypeCode() const override;

  std::int32_t SendEvent(const AnalyticsEventMap& event, std::uint32_t key);

 private:
  explicit _KestraAnalyticsClientService(const AnalyticsInitParams& parameters);
  ~_KestraAnalyticsClientService() override;

  // Its reference is kept to the end of the process.
  [[maybe_unused]] _KestraLoggingService* const loggingService_;
  talvo::qrm::analytics::AnalyticsClient* client_;  // Null when none could be made.
  KestraLock sendLock_;
  talvo::qrm::analytics::Throttle throttle_;
};
