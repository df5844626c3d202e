/*
 * Passes records to the targets registered under an identifier. Registration lets the target
 * prepare itself and then lists it in the registry; removal goes the other way round. While a
 * record is written, a Reading keeps the listed targets from being torn down. The whole process
 * shares the one core that getInstance makes.
 */
#include "talvo/foundation/logging_core.h"

#include <cstdlib>
#include <ctime>

#include "foundation/wexa/target_registry.h"
#include "os/thread.h"

namespace wexa {
namespace {

using talvo::TargetRegistry;

constexpr int kSessionIdDigits = 5;
constexpr int kFirstDigitRedraws = 10;
constexpr int kFallbackFirstDigit = 2;

int drawDigit() {
  return std::rand() % 10;
}

}  // namespace

LoggingCore::LoggingCore() : targets_(std::make_unique<TargetRegistry>()) {
  // Static, so that the lambda needs no capture. Without the reset, a count inherited from a
  // parent's reader would keep a removal in the child waiting forever.
  static TargetRegistry& registry = *targets_;
  talvo::os::runInForkedChildren([] { registry.forgetReaders(); });
}

LoggingCore::~LoggingCore() = default;

LoggingCore* LoggingCore::getInstance() {
  // Never deleted, so a destructor that logs while the process exits still finds it.
  static auto* const core = new LoggingCore;
  return core;
}

// The target opens its file before it is listed, so no record reaches it unprepared. Listing it
// twice answers true but counts once.
bool LoggingCore::registerTarget(LogTargetBase* target) {
  if (target == nullptr || !target->onRegisterTarget()) return false;
  if (targets_->add(*target)) target->incrementRefCount();
  return true;
}

// Must not be called from a target's writeLog: the removal would wait for the Reading of its own
// thread.
bool LoggingCore::unregisterTarget(LogTargetBase* target) {
  if (target == nullptr) return false;
  // An identifier never used counts as done. Its entry outlives the last target, though, so a
  // second removal is notListed and answers false.
  if (const auto removal = targets_->remove(*target); removal != TargetRegistry::Removal::removed) {
    return removal == TargetRegistry::Removal::unknownIdentifier;
  }
  target->decrementRefCount();
  return target->getRefCount() != 0 || target->onUnregisterTarget();
}

void LoggingCore::log(const char* targetIdentifier, Log_Level level, const char* sessionId,
                      const char* domain, const char* subDomain, const char* component,
                      const char* code, const char* context, const char* format, va_list arguments,
                      std::uint64_t time) {
  if (targetIdentifier == nullptr) return;
  const TargetRegistry::Reading reading(*targets_);
  for (LogTargetBase* target : reading.targetsOf(targetIdentifier)) {
    // Formatting uses up a list, so each target reads its own copy.
    va_list unread;
    va_copy(unread, arguments);
    target->writeLog(level, sessionId, domain, subDomain, component, code, context, format, &unread,
                     time);
    va_end(unread);
  }
}

// The message is finished text. The null list tells the target not to format it, so percent signs
// stay as they are.
void LoggingCore::log(const char* targetIdentifier, Log_Level level, const char* sessionId,
                      const char* domain, const char* subDomain, const char* component,
                      const char* code, const char* context, const char* message,
                      std::uint64_t time) {
  if (targetIdentifier == nullptr) return;
  const TargetRegistry::Reading reading(*targets_);
  for (LogTargetBase* target : reading.targetsOf(targetIdentifier)) {
    target->writeLog(level, sessionId, domain, subDomain, component, code, context, message,
                     nullptr, time);
  }
}

std::string LoggingCore::generateSessionId() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  int digit = drawDigit();
  // Keeps the number at five digits: draws of 0, 0, 4, 1, 7, 0, 9 give 41709. If ten redraws bring
  // only zeros, it starts with 2.
  for (int redraws = 0; digit == 0 && redraws < kFirstDigitRedraws; ++redraws) digit = drawDigit();
  if (digit == 0) digit = kFallbackFirstDigit;

  int id = 0;
  for (int place = 0; place < kSessionIdDigits; ++place) {
    id = id * 10 + digit;
    digit = drawDigit();
  }
  return std::to_string(id);
}

}  // namespace wexa
