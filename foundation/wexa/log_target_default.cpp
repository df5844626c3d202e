// The file target's life and its file. The text of a record is made in log_record.cpp.

#include <ctime>

#include "foundation/wexa/file_copy.h"
#include "foundation/wexa/log_file_access.h"
#include "os/file.h"
#include "os/path.h"
#include "os/system.h"
#include "talvo/foundation/log_target.h"
#include "talvo/foundation/log_utilities.h"

namespace wexa {
namespace {

namespace os = talvo::os;
using Turn = talvo::LogFileAccess::Turn;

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
  if (streamOpen_ && &stream == &stream_) access_->joinLockOf(logFilePath_);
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

  access_->joinLockOf(logFilePath_);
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
  stream_.close();
  const auto rights = access_->rightsFor(logFilePath_);
  auto file = os::File::openOrCreate(logFilePath_, os::File::Access::write, talvo::kLogFileMode);
  return file && file->truncate(0);
}

bool LogTargetDefault::SegmentLogFile(bool /*unused*/) {
  const Turn turn(*access_);
  if (streamOpen_) {
    // Under the lock of a file that once had this name, emptying would race with the new writers.
    access_->joinLockOf(logFilePath_);
    if (!access_->lockFile()) return false;
  }
  std::int64_t size = 0;
  if (const auto rights = access_->rightsFor(logFilePath_); !getFileSize(logFilePath_, size)) {
    return false;
  }
  if (size < kRotationSize) return true;
  // Without a lock, emptying the file would lose what the other writers append to it meanwhile.
  if (!access_->holdsFileLock()) return true;

  stream_.close();
  if (copyAside()) cleanFile();
  return SetStreamHandle(stream_);
}

bool LogTargetDefault::copyAside() {
  std::string copyPath = logFilePath_;
  appendTimeStampToFile(copyPath);
  const auto rights = access_->rightsFor(logFilePath_);
  return talvo::copyLogFile(logFilePath_, copyPath, talvo::IfTaken::fail);
}

bool LogTargetDefault::renameLogFile() {
  const Turn turn(*access_);
  std::string extension;
  if (!getFileExtension(os::baseName(logFilePath_), extension) || extension.empty()) return false;

  access_->lockFile();
  std::string newPath = logFilePath_;
  appendTimeStampToFile(newPath);
  const auto rights = access_->rightsFor(logFilePath_);
  if (fileExistsAtPath(newPath) || !renamePathToPath(logFilePath_, newPath)) return false;
  renamedFilePath_ = newPath;
  return true;
}

std::string LogTargetDefault::getRenamedFilePath() const {
  const Turn turn(*access_);
  return renamedFilePath_;
}

}  // namespace wexa
