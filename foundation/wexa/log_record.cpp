// The text of the file target's records.

#include <cstring>
#include <ctime>
#include <string_view>

#include "foundation/util/strings.h"
#include "foundation/wexa/log_file_access.h"
#include "os/clock.h"
#include "os/thread.h"
#include "talvo/foundation/log_target.h"
#include "talvo/foundation/log_utilities.h"

namespace wexa {
namespace {

namespace os = talvo::os;
using talvo::orEmpty;
using Turn = talvo::LogFileAccess::Turn;

constexpr char kTokenNotice[] = "Found access/device token. Log skipped.";
constexpr std::uint64_t kMillisecondsPerSecond = 1000;

struct LevelName {
  Log_Level level;
  std::string_view name;
};

constexpr LevelName kLevelNames[] = {{kTrace, "TRACE"}, {kDebug, "DEBUG"}, {kInfo, "INFO"},
                                     {kWarn, "WARN"},   {kError, "ERROR"}, {kFatal, "FATAL"},
                                     {kNone, "NONE"}};

std::string_view nameOf(Log_Level level) {
  for (const LevelName& entry : kLevelNames) {
    if (entry.level == level) return entry.name;
  }
  return "ALL";
}

// The header and the claims of a web token are JSON objects, which in base64 both begin so.
bool holdsToken(const char* message) {
  const char* header = std::strstr(message, "eyJ");
  return header != nullptr && std::strstr(header, ".eyJ") != nullptr;
}

std::uint64_t millisecondsNow() {
  TimeOfDay now;
  getCurrentTime(now);
  return now.seconds * kMillisecondsPerSecond + now.microseconds / 1000;
}

constexpr char lastDigit(std::uint64_t number) {
  return static_cast<char>('0' + number % 10);
}

}  // namespace

void LogTargetDefault::formatLog(std::uint64_t time, Log_Level level, const char* sessionId,
                                 const char* domain, const char* subDomain, const char* component,
                                 const char* code, const char* context, const char* message,
                                 std::string& output) {
  if (holdsToken(orEmpty(message))) {
    message = kTokenNotice;
    level = kWarn;
  }
  appendTimeStr(time, output);
  output += separator_;
  output += '[';
  output += nameOf(level);
  output += ']';
  output += separator_;
  for (const char* field : {sessionId, domain, subDomain, component, code, context}) {
    output += orEmpty(field);
    output += separator_;
  }
  output += getCurrentThreadID();
  output += separator_;
  output += orEmpty(message);
}

// The calendar would cost more than all the rest of a record, so it is asked once a second.
const std::string& LogTargetDefault::stampOfSecond(std::uint64_t second) {
  if (second != stampedSecond_) {
    const std::tm calendar = os::localTime(static_cast<std::time_t>(second));
    char text[kTimeStrSize];
    stamp_.assign(text, std::strftime(text, sizeof text, "%x %X", &calendar));
    stampedSecond_ = second;
  }
  return stamp_;
}

void LogTargetDefault::appendTimeStr(std::uint64_t time, std::string& output) {
  const Turn turn(*access_);
  if (time == 0) time = millisecondsNow();
  const std::uint64_t second = time / kMillisecondsPerSecond;
  lastRecordTime_ = static_cast<std::uint32_t>(second);
  output += stampOfSecond(second);
  output += {':', lastDigit(time / 100), lastDigit(time / 10), lastDigit(time)};
}

void LogTargetDefault::getTimeStr(std::uint64_t time, char (&buffer)[kTimeStrSize]) {
  std::string text;
  appendTimeStr(time, text);
  talvo::safeStrCopy(buffer, sizeof buffer, text.c_str());
}

std::string LogTargetDefault::getCurrentThreadID() const {
  return useThreadId_ ? std::to_string(os::threadId()) : "";
}

std::string LogTargetDefault::getLogLevelString(Log_Level level) {
  return std::string(nameOf(level));
}

}  // namespace wexa
