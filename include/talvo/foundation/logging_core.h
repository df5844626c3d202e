#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

#include "talvo/export.h"
#include "talvo/foundation/log_level.h"

namespace talvo {
class TargetRegistry;
}

namespace wexa {

class LogTargetBase;

// The process's targets, by identifier. It owns none of them: whoever made a target unregisters it
// and then deletes it. Any thread may call any operation, but one target is registered and
// unregistered by one thread at a time.
class TALVO_API LoggingCore {
 public:
  // The core is never destroyed, so it also serves static destructors and threads that outlive
  // main.
  static LoggingCore* getInstance();

  LoggingCore(const LoggingCore&) = delete;
  LoggingCore& operator=(const LoggingCore&) = delete;

  // False for a null target and for one whose onRegisterTarget refuses. Registering a target again
  // repeats that call and changes nothing else.
  bool registerTarget(LogTargetBase* target);

  // Waits for the records that are on their way, so that the target can be deleted afterwards; for
  // that reason no writeLog may call this. Answers what onUnregisterTarget does, when that is due.
  // True for an identifier that was never registered; false for null and any other unlisted target.
  bool unregisterTarget(LogTargetBase* target);

  // Hands a record to each target of the identifier, in the order of their registration. `time` is
  // in milliseconds since 1970, or 0 for now.
  void log(const char* targetIdentifier, Log_Level level, const char* sessionId, const char* domain,
           const char* subDomain, const char* component, const char* code, const char* context,
           const char* format, va_list arguments, std::uint64_t time) TALVO_PRINTF(10, 0);

  // The same for a message that is written as it stands.
  void log(const char* targetIdentifier, Log_Level level, const char* sessionId, const char* domain,
           const char* subDomain, const char* component, const char* code, const char* context,
           const char* message, std::uint64_t time);

  // Five decimal digits, the first not 0. Seeds rand with the current second and draws from it.
  static std::string generateSessionId();

 private:
  LoggingCore();
  ~LoggingCore();

  const std::unique_ptr<talvo::TargetRegistry> targets_;
};

}  // namespace wexa
