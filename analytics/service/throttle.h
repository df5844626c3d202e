#pragma once

#include <cstdint>
#include <ctime>
#include <map>

#include "talvo/analytics/service.h"

namespace talvo::qrm::analytics {

// Lets each key through at most once in two seconds. One thread at a time.
class Throttle {
 public:
  // True means drop. A dropped event does not prolong the pause.
  bool isThrottled(std::uint32_t key, std::time_t now) {
    if (key == TALVO_ANALYTICS_UNTHROTTLED_KEY) return false;
    const auto [last, isFirst] = lastSent_.try_emplace(key, now);
    if (!isFirst && std::difftime(now, last->second) < kPauseSeconds) return true;
    last->second = now;
    return false;
  }

 private:
  static constexpr double kPauseSeconds = 2;

  std::map<std::uint32_t, std::time_t> lastSent_;
};

}  // namespace talvo::qrm::analytics
