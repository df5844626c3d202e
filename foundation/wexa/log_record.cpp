// The text of the file target's records.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <ctime>
#include <limits>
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
  std::string_view bracketed;  // As the line shows it.
};

constexpr LevelName kLevelNames[] = {{kTrace, "[TRACE]"}, {kDebug, "[DEBUG]"}, {kInfo, "[INFO]"},
                                     {kWarn, "[WARN]"},   {kError, "[ERROR]"}, {kFatal, "[FATAL]"},
                                     {kNone, "[NONE]"}};

std::string_view bracketedNameOf(Log_Level level) {
  for (const LevelName& entry : kLevelNames) {
    if (entry.level == level) return entry.bracketed;
  }
  return "[ALL]";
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

// What follows the second in a time stamp: ":" and the milliseconds of `time`, in three digits.
using Milliseconds = std::array<char, 4>;

constexpr Milliseconds millisecondsOf(std::uint64_t time) {
  return {':', lastDigit(time / 100), lastDigit(time / 10), lastDigit(time)};
}

std::string_view textOf(const Milliseconds& milliseconds) {
  return {milliseconds.data(), milliseconds.size()};
}

// The calling thread's id in decimal, made once a thread, and again in the child of a fork.
std::string_view threadIdText() {
  struct Text {
    std::int32_t thread = 0;
    std::uint8_t length = 0;
    char digits[std::numeric_limits<std::int32_t>::digits10 + 2];
  };
  constinit thread_local Text text{};
  const std::int32_t thread = os::threadId();
  if (thread != text.thread) {
    const auto end = std::to_chars(std::begin(text.digits), std::end(text.digits), thread).ptr;
    text.length = static_cast<std::uint8_t>(end - text.digits);
    text.thread = thread;
  }
  return {text.digits, text.length};
}

// Copies the pieces of a line one after the other into room made for them all.
class LineWriter {
 public:
  explicit LineWriter(char* at) : at_(at) {}

  void put(std::string_view piece) {
    if (!piece.empty()) at_ = std::copy(piece.begin(), piece.end(), at_);
  }

 private:
  char* at_;
};

}  // namespace

void LogTargetDefault::formatLog(std::uint64_t time, Log_Level level, const char* sessionId,
                                 const char* domain, const char* subDomain, const char* component,
                                 const char* code, const char* context, const char* message,
                                 std::string& output) {
  const Turn turn(*access_);
  const std::string_view line =
      composeLine(time, level, sessionId, domain, subDomain, component, code, context, message);
  output += line.substr(0, line.size() - 1);
}

std::string_view LogTargetDefault::composeLine(std::uint64_t time, Log_Level level,
                                               const char* sessionId, const char* domain,
                                               const char* subDomain, const char* component,
                                               const char* code, const char* context,
                                               const char* message) {
  if (holdsToken(orEmpty(message))) {
    message = kTokenNotice;
    level = kWarn;
  }
  time = recordTime(time);
  const std::string_view stamp = stampOfSecond(time / kMillisecondsPerSecond);
  const Milliseconds milliseconds = millisecondsOf(time);
  const std::string_view bar = separator_;
  const std::string_view fields[] = {
      bracketedNameOf(level), orEmpty(sessionId),
      orEmpty(domain),        orEmpty(subDomain),
      orEmpty(component),     orEmpty(code),
      orEmpty(context),       useThreadId_ ? threadIdText() : std::string_view(),
      orEmpty(message)};
  std::size_t length = stamp.size() + milliseconds.size() + std::size(fields) * bar.size() + 1;
  for (const std::string_view field : fields) length += field.size();
  // The buffer keeps the size of the longest line so far, so that it is neither cleared nor filled
  // before each record.
  if (line_.size() < length) line_.resize(length);

  LineWriter line(line_.data());
  line.put(stamp);
  line.put(textOf(milliseconds));
  for (const std::string_view field : fields) {
    line.put(bar);
    line.put(field);
  }
  line.put("\n");
  return {line_.data(), length};
}

// The calendar would cost more than all the rest of a record, so it is asked once a second. A
// change of the locale or the time zone shows from the next second on.
const std::string& LogTargetDefault::stampOfSecond(std::uint64_t second) {
  if (second != stampedSecond_) {
    const std::tm calendar = os::localTime(static_cast<std::time_t>(second));
    char text[kTimeStrSize];
    stamp_.assign(text, std::strftime(text, sizeof text, "%x %X", &calendar));
    stampedSecond_ = second;
  }
  return stamp_;
}

std::uint64_t LogTargetDefault::recordTime(std::uint64_t time) {
  if (time == 0) time = millisecondsNow();
  lastRecordTime_ = static_cast<std::uint32_t>(time / kMillisecondsPerSecond);
  return time;
}

void LogTargetDefault::getTimeStr(std::uint64_t time, char (&buffer)[kTimeStrSize]) {
  const Turn turn(*access_);
  time = recordTime(time);
  std::string text = stampOfSecond(time / kMillisecondsPerSecond);
  text += textOf(millisecondsOf(time));
  talvo::safeStrCopy(buffer, sizeof buffer, text.c_str());
}

std::string LogTargetDefault::getCurrentThreadID() const {
  return std::string(useThreadId_ ? threadIdText() : std::string_view());
}

std::string LogTargetDefault::getLogLevelString(Log_Level level) {
  const std::string_view bracketed = bracketedNameOf(level);
  return std::string(bracketed.substr(1, bracketed.size() - 2));
}

}  // namespace wexa
