// The front of the logging library: a logger turns a call into a record for the targets that are
// registered in the LoggingCore under its target identifier.
#pragma once

#include <cstdarg>
#include <string>

#include "talvo/export.h"
#include "talvo/foundation/log_level.h"

namespace wexa {

class LoggingCore;

// A null format makes no record. A null code or context is an empty field.
class TALVO_API AbstractLogger {
 public:
  virtual void trace(const char* format, ...) TALVO_PRINTF(2, 3) = 0;
  virtual void debug(const char* format, ...) TALVO_PRINTF(2, 3) = 0;
  virtual void info(const char* format, ...) TALVO_PRINTF(2, 3) = 0;
  virtual void warn(const char* code, const char* format, ...) TALVO_PRINTF(3, 4) = 0;
  virtual void error(const char* code, const char* format, ...) TALVO_PRINTF(3, 4) = 0;
  virtual void fatal(const char* code, const char* format, ...) TALVO_PRINTF(3, 4) = 0;
  virtual void log(Log_Level level, const char* code, const char* context, const char* format, ...)
      TALVO_PRINTF(5, 6) = 0;

  // All of the above end here, so a logger that replaces this receives every record.
  virtual void logit(Log_Level level, const char* code, const char* context, const char* format,
                     va_list arguments) TALVO_PRINTF(5, 0) = 0;

 protected:
  ~AbstractLogger() = default;
};

// A plain value that owns no target. It has no virtual destructor: destroy it as its own type.
// Several threads may log through one logger at once, as long as none of them calls a setter.
class TALVO_API Logger : public AbstractLogger {
 public:
  // A null pointer leaves its field empty.
  Logger(const char* targetIdentifier, const char* sessionId, const char* domain,
         const char* subDomain, const char* component);
  explicit Logger(const char* targetIdentifier);

  // False for a null pointer, which leaves the field as it was.
  bool setTargetIdentifier(const char* targetIdentifier);
  bool setSessionId(const char* sessionId);
  bool setDomain(const char* domain);
  bool setSubDomain(const char* subDomain);
  bool setComponent(const char* component);

  const std::string& getTargetIdentifier() const;
  const std::string& getSessionId() const;
  const std::string& getDomain() const;
  const std::string& getSubDomain() const;
  const std::string& getComponent() const;

  void trace(const char* format, ...) override TALVO_PRINTF(2, 3);
  void debug(const char* format, ...) override TALVO_PRINTF(2, 3);
  void info(const char* format, ...) override TALVO_PRINTF(2, 3);
  void warn(const char* code, const char* format, ...) override TALVO_PRINTF(3, 4);
  void error(const char* code, const char* format, ...) override TALVO_PRINTF(3, 4);
  void fatal(const char* code, const char* format, ...) override TALVO_PRINTF(3, 4);
  void log(Log_Level level, const char* code, const char* context, const char* format, ...) override
      TALVO_PRINTF(5, 6);
  void logit(Log_Level level, const char* code, const char* context, const char* format,
             va_list arguments) override TALVO_PRINTF(5, 0);

 private:
  LoggingCore* core_;
  std::string sessionId_;
  std::string domain_;
  std::string subDomain_;
  std::string component_;
  std::string targetIdentifier_;
};

}  // namespace wexa
