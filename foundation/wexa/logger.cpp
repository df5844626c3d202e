/*
 * Gives callers printf-like logging with fixed texts attached to each record. The methods per
 * level turn their arguments into a va_list and go through record to logit, which adds the
 * logger's fields and calls the shared LoggingCore. No level is checked here; that is left to the
 * targets. They are looked up by identifier at each record, so a logger may exist before its
 * target, and records without a matching target vanish.
 */
#include "talvo/foundation/logger.h"

#include "foundation/util/strings.h"
#include "talvo/foundation/logging_core.h"

namespace wexa {
namespace {

using talvo::orEmpty;

// Goes to the targets as the time of each record that comes through a logger.
constexpr std::uint64_t kNow = 0;

// Null is refused and leaves the field as it was, whereas an empty text is a value and clears it.
bool assign(std::string& field, const char* text) {
  if (text == nullptr) return false;
  field = text;
  return true;
}

TALVO_PRINTF(5, 0)
void record(Logger& logger, Log_Level level, const char* code, const char* context,
            const char* format, va_list arguments) {
  // A null format ends the record here, before the core or a target sees it.
  if (format != nullptr) logger.logit(level, orEmpty(code), orEmpty(context), format, arguments);
}

}  // namespace

// The texts are copied into the logger, so the caller's buffers need not outlive this call.
Logger::Logger(const char* targetIdentifier, const char* sessionId, const char* domain,
               const char* subDomain, const char* component)
    : core_(LoggingCore::getInstance()),
      sessionId_(orEmpty(sessionId)),
      domain_(orEmpty(domain)),
      subDomain_(orEmpty(subDomain)),
      component_(orEmpty(component)),
      targetIdentifier_(orEmpty(targetIdentifier)) {}

Logger::Logger(const char* targetIdentifier) : Logger(targetIdentifier, "", "", "", "") {}

bool Logger::setTargetIdentifier(const char* targetIdentifier) {
  return assign(targetIdentifier_, targetIdentifier);
}

bool Logger::setSessionId(const char* sessionId) {
  return assign(sessionId_, sessionId);
}

bool Logger::setDomain(const char* domain) {
  return assign(domain_, domain);
}

bool Logger::setSubDomain(const char* subDomain) {
  return assign(subDomain_, subDomain);
}

bool Logger::setComponent(const char* component) {
  return assign(component_, component);
}

// Refers to the field itself: the text changes with the next setter and ends with the logger.
const std::string& Logger::getTargetIdentifier() const {
  return targetIdentifier_;
}

const std::string& Logger::getSessionId() const {
  return sessionId_;
}

const std::string& Logger::getDomain() const {
  return domain_;
}

const std::string& Logger::getSubDomain() const {
  return subDomain_;
}

const std::string& Logger::getComponent() const {
  return component_;
}

// The list is opened and closed once, however many targets there are, because the core makes a
// copy for each.
void Logger::trace(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  record(*this, kTrace, "", "", format, arguments);
  va_end(arguments);
}

void Logger::debug(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  record(*this, kDebug, "", "", format, arguments);
  va_end(arguments);
}

void Logger::info(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  record(*this, kInfo, "", "", format, arguments);
  va_end(arguments);
}

// From this level up a code comes before the format: warn("W7", "%d left", 3) records the code W7,
// an empty context and "3 left".
void Logger::warn(const char* code, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  record(*this, kWarn, code, "", format, arguments);
  va_end(arguments);
}

void Logger::error(const char* code, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  record(*this, kError, code, "", format, arguments);
  va_end(arguments);
}

void Logger::fatal(const char* code, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  record(*this, kFatal, code, "", format, arguments);
  va_end(arguments);
}

void Logger::log(Log_Level level, const char* code, const char* context, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  record(*this, level, code, context, format, arguments);
  va_end(arguments);
}

// Hands out pointers into the fields without a lock, so no setter may run on another thread
// meanwhile.
void Logger::logit(Log_Level level, const char* code, const char* context, const char* format,
                   va_list arguments) {
  core_->log(targetIdentifier_.c_str(), level, sessionId_.c_str(), domain_.c_str(),
             subDomain_.c_str(), component_.c_str(), code, context, format, arguments, kNow);
}

}  // namespace wexa
