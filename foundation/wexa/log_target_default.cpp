// The file target's life and its file. The text of a record is made in log_record.cpp.

#include <ctime>

#include "foundation/wexa/file_copy.h"
#include "foundation/wexa/log_file_access.h"
#include "foundation/wexa/log_name.h"
#include "os/file.h"
#include "os/path.h"
#include "os/system.h"
#include "talvo/foundation/log_target.h"
#include "talvo/foundation/log_utilities.h"

namespace wexa {
namespace {

namespace os = talvo::os;
using Turn = talvo::LogFileAccess::Turn;
using talvo::AtName;
using talvo::LogStreamFile;

constexpr std::int64_t kRotationSize = 10 * 1024 * 1024;
constexpr std::int32_t kSecondsBetweenSizeChecks = 3600;
constexpr std::size_t kMessageBufferSize = 4096;

bool systemHasThreadIds() {
  const auto version = os::systemVersion();
  return !version || version->major >= 11 || version->minor >= 6;
}

}  // namespace

LogTargetDefault::LogTargetDefault(const char* identifier)
    : LogTargetBase(identifier),
      access_(std::make_unique<talvo::LogFileAccess>()),
      useThreadId_(systemHasThreadIds()) {}

LogTargetDefault::~LogTargetDefault() = default;

bool LogTargetDefault::SetStreamHandle(LogStream& stream) {
  const Turn turn(*access_);
  const auto rights = access_->rightsFor(logFilePath_);
  if (!stream.open(logFilePath_)) return false;
  if (streamOpen_ && &stream == &stream_) {
    access_->joinLockOf(logFilePath_, LogStreamFile::of(stream_));
  }
  return true;
}

bool LogTargetDefault::SetStreamPath(const std::string& fileName) {
  const Turn turn(*access_);
  std::string path;
  if (!getTempPath(path)) return false;
  appendPath(path, fileName);
  logFilePath_ = path;
  return true;
}

bool LogTargetDefault::onRegisterTarget() {
  const Turn turn(*access_);
  if (!valid_) return false;
  if (logFilePath_.empty() && !SetStreamPath(logFileName_)) return false;
  if (!SetStreamHandle(stream_)) return false;

  access_->joinLockOf(logFilePath_, LogStreamFile::of(stream_));
  streamOpen_ = true;
  segmentStartTime_ = lastRecordTime_ = static_cast<std::uint32_t>(std::time(nullptr));
  if (access_->lockFile()) SegmentLogFile(false);
  return true;
}

bool LogTargetDefault::onUnregisterTarget() {
  const Turn turn(*access_);
  stream_.close();
  access_->leaveLock();
  streamOpen_ = false;
  return true;
}

bool LogTargetDefault::writeLog(Log_Level level, const char* sessionId, const char* domain,
                                const char* subDomain, const char* component, const char* code,
                                const char* context, const char* format, va_list* arguments,
                                std::uint64_t time) {
  if (level < logLevel_) return true;

  char formatted[kMessageBufferSize];
  const char* message = format;
  if (format != nullptr && arguments != nullptr) {
    getLogMessage(formatted, sizeof formatted, format, arguments);
    message = formatted;
  }

  const Turn turn(*access_);
  if (!access_->lockFile()) return true;
  const auto period = static_cast<std::int32_t>(lastRecordTime_ - segmentStartTime_);
  if (period >= kSecondsBetweenSizeChecks && SegmentLogFile(false)) {
    segmentStartTime_ = lastRecordTime_;
  }
  if (!isReadyToWrite()) return true;
  stream_.write(
      composeLine(time, level, sessionId, domain, subDomain, component, code, context, message));
  return true;
}

void LogTargetDefault::WriteStream(const std::string& line) {
  const Turn turn(*access_);
  if (!streamOpen_ || isReadyToWrite()) stream_.write(line + '\n');
}

bool LogTargetDefault::isReadyToWrite() {
  // A rotation may have failed to reopen the stream.
  return (stream_.isOpen() || SetStreamHandle(stream_)) && access_->lockFile();
}

bool LogTargetDefault::cleanFile() {
  const Turn turn(*access_);
  access_->lockFile();
  const auto rights = access_->rightsFor(logFilePath_);
  std::optional<talvo::LogName> name;
  if (talvo::lookUp(logFilePath_, LogStreamFile::of(stream_), name) != AtName::theOpenFile &&
      !stream_.open(logFilePath_)) {
    return false;
  }
  // What is emptied is the file that the stream has open, whatever its name leads to meanwhile.
  const bool emptied = static_cast<bool>(LogStreamFile::of(stream_)->truncate(0));
  stream_.close();
  return emptied;
}

bool LogTargetDefault::SegmentLogFile(bool /*unused*/) {
  const Turn turn(*access_);
  const auto rights = access_->rightsFor(logFilePath_);
  // The file that the log's name leads to now, looked up afresh: where another file has taken the
  // name, the stream moves to it, and the size, the copy and the emptying are all of that one file.
  std::optional<talvo::LogName> name;
  AtName found = talvo::lookUp(logFilePath_, LogStreamFile::of(stream_), name);
  if (found == AtName::anotherFile && SetStreamHandle(stream_)) {
    found = talvo::lookUp(logFilePath_, LogStreamFile::of(stream_), name);
  }
  if (found != AtName::theOpenFile) return false;
  if (streamOpen_) {
    // Under the lock of a file that once had this name, emptying would race with the new writers.
    access_->joinLockOf(logFilePath_, LogStreamFile::of(stream_));
    if (!access_->lockFile()) return false;
  }
  const auto file = LogStreamFile::of(stream_)->info();
  if (!file) return false;
  if (file->size < static_cast<std::uint64_t>(kRotationSize)) return true;
  // Without a lock, emptying the file would lose what the other writers append to it meanwhile.
  if (!access_->holdsFileLock()) return true;

  // Emptied is the very file that was copied, whatever its name leads to by now.
  if (copyAside()) (void)LogStreamFile::of(stream_)->truncate(0);
  stream_.close();
  return SetStreamHandle(stream_);
}

bool LogTargetDefault::copyAside() {
  std::string copyPath = logFilePath_;
  appendTimeStampToFile(copyPath);
  const auto rights = access_->rightsFor(logFilePath_);
  std::optional<talvo::LogName> name;
  const os::File* open = LogStreamFile::of(stream_);
  return talvo::lookUp(logFilePath_, open, name) == AtName::theOpenFile &&
         talvo::copyAside(*name, *open, os::baseName(copyPath));
}

bool LogTargetDefault::renameLogFile() {
  const Turn turn(*access_);
  std::string extension;
  if (!getFileExtension(os::baseName(logFilePath_), extension) || extension.empty()) return false;

  access_->lockFile();
  std::string newPath = logFilePath_;
  appendTimeStampToFile(newPath);
  const auto rights = access_->rightsFor(logFilePath_);
  const auto name = talvo::LogName::reach(logFilePath_);
  if (!name || !name->renameTo(os::baseName(newPath))) return false;
  renamedFilePath_ = newPath;
  return true;
}

std::string LogTargetDefault::getRenamedFilePath() const {
  const Turn turn(*access_);
  return renamedFilePath_;
}

}  // namespace wexa
