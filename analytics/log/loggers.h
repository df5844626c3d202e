// The two writers of "wexalib.log" in the console user's logs folder. Each is built by its first
// use and can be used by any thread at any time, even while the host exits.
#pragma once

#include "analytics/log/log_facade.h"

namespace talvo::qrm::analytics {

inline constexpr const char* kDispatchComponent = "DispatchClientLib";
inline constexpr const char* kAnalyticsComponent = "AnalyticsClientLib";

// Writes every level. Closes its file when the host exits, and drops what comes later.
class DispatchClientLibLogger : public LogFacade {
 public:
  static DispatchClientLibLogger* getInstance() noexcept;

 private:
  explicit DispatchClientLibLogger(const char* fileName) noexcept;
};

// Writes info and above, unless a verbosity marker asks for more. Stays open to the very end.
class AnalyticsClientLibLogger : public LogFacade {
 public:
  static AnalyticsClientLibLogger* getInstance() noexcept;

 private:
  explicit AnalyticsClientLibLogger(const char* fileName) noexcept;
};

// As in: analyticsLog().info(kAnalyticsComponent, "Got %d events", count);
inline LogFacade& dispatchLog() noexcept {
  return *DispatchClientLibLogger::getInstance();
}
inline LogFacade& analyticsLog() noexcept {
  return *AnalyticsClientLibLogger::getInstance();
}

// Whether a file may stay: true when there is none, or when its first line holds the marker. What
// is not a regular file is never opened, and is not marked.
bool isMarkedLogFile(const char* path);

}  // namespace talvo::qrm::analytics
