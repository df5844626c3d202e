// Where records end up. Make a target, give it a file and a level, and register it with the
// LoggingCore; unregister it before it is destroyed.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "talvo/export.h"
#include "talvo/foundation/log_level.h"
#include "talvo/foundation/log_stream.h"

namespace talvo {
class LogFileAccess;
}

namespace wexa {

// What every target has. Any thread may use the level and the count at any time; the other settings
// are changed only while no record is being written, and the identifier only while unregistered.
class TALVO_API LogTargetBase {
 public:
  // Both call setDefaultValues. A null identifier is empty.
  LogTargetBase();
  explicit LogTargetBase(const char* identifier);

  LogTargetBase(const LogTargetBase&) = delete;
  LogTargetBase& operator=(const LogTargetBase&) = delete;

  // Opens the log file into `stream`.
  virtual bool SetStreamHandle(LogStream& stream) = 0;
  virtual ~LogTargetBase();

  // Called by the core: whether the target is ready, and whether it closed cleanly.
  virtual bool onRegisterTarget() = 0;
  virtual bool onUnregisterTarget() = 0;

  // Called by the core for each record, on the thread that logs, and so by several at once. Any
  // text may be null. Without `arguments` the format is the message itself. `time` is in
  // milliseconds since 1970, or 0 for now.
  virtual bool writeLog(Log_Level level, const char* sessionId, const char* domain,
                        const char* subDomain, const char* component, const char* code,
                        const char* context, const char* format, va_list* arguments,
                        std::uint64_t time) = 0;

  // The separator " | ", the file WEXA.log in the logs folder, setLogLevel(kInfo) and a count of 0.
  void setDefaultValues();

  // False for null.
  bool setIdentifier(const char* identifier);
  const std::string& getIdentifier() const;

  // Sets the threshold, unless a marker file in the logs folder (see getTempPath) asks for more.
  // For the file WEXA.log the first of WEXA.trace, WEXA.debug, tev.trace and tev.debug decides: a
  // trace marker gives kTrace, a debug marker at most kDebug.
  void setLogLevel(Log_Level level);
  Log_Level getLogLevel() const;

  // Chooses the file and opens it, which creates it. Null or empty stand for the current name and
  // for the logs folder. False for a name with a folder part or a file that cannot be opened; the
  // target then cannot be registered until a later call succeeds.
  bool setLogFile(const char* fileName, const char* folder);

  // The registration count, which the core keeps.
  void incrementRefCount();
  void decrementRefCount();
  std::int32_t getRefCount() const;

 protected:
  std::string identifier_;
  std::string separator_;
  std::string logFileName_;
  std::string logFilePath_;
  std::atomic<Log_Level> logLevel_{kInfo};
  LogStream stream_;
  bool valid_ = true;        // The file settings can be used.
  bool streamOpen_ = false;  // The target is registered and its stream is in use.

 private:
  std::atomic<std::int32_t> refCount_{0};
};

// Writes one line a record into a file that any number of targets and processes share:
//
//   time | [LEVEL] | session id | domain | subdomain | component | code | context | thread |
//   message
//
// A file of 10 MiB is copied to a time-stamped name and emptied; its size is checked at
// registration and then once an hour. Any thread may call the operations below. They take the
// file's BinaryLock themselves where they need it, and an override of SetStreamHandle may call them
// too.
class TALVO_API LogTargetDefault : public LogTargetBase {
 public:
  static constexpr std::size_t kTimeStrSize = 256;

  explicit LogTargetDefault(const char* identifier);

  bool SetStreamHandle(LogStream& stream) override;
  ~LogTargetDefault() override;
  bool onRegisterTarget() override;
  bool onUnregisterTarget() override;

  // Cuts a formatted message to 4094 characters. Always true: the answer promises nothing, and a
  // record for which there is no lock, no file or no space is dropped.
  bool writeLog(Log_Level level, const char* sessionId, const char* domain, const char* subDomain,
                const char* component, const char* code, const char* context, const char* format,
                va_list* arguments, std::uint64_t time) override;

  // Chooses a file in the logs folder without opening it. False when there is no such folder.
  bool SetStreamPath(const std::string& fileName);

  // Appends a record's line, without the line feed. A message that holds an access token is
  // replaced by a warning.
  void formatLog(std::uint64_t time, Log_Level level, const char* sessionId, const char* domain,
                 const char* subDomain, const char* component, const char* code,
                 const char* context, const char* message, std::string& output);

  // Writes the line and a line feed.
  void WriteStream(const std::string& line);

  // The fields of a record. The time stamp is the local "%x %X", ":" and the milliseconds; the
  // thread id is empty on a system older than 10.6.
  void getTimeStr(std::uint64_t time, char (&buffer)[kTimeStrSize]);
  std::string getCurrentThreadID() const;
  static std::string getLogLevelString(Log_Level level);

  // Empties the file.
  bool cleanFile();

  // The size check. A file that cannot be copied, or whose copy's name is taken, keeps its content.
  // False when the size cannot be read or the file cannot be opened again.
  bool SegmentLogFile(bool unused);

  // Gives the file its time-stamped name, unless that is taken. The stream follows the file.
  bool renameLogFile();
  std::string getRenamedFilePath() const;

 private:
  // The record's line and its line feed, which stay in line_ until the next record. Inside a turn.
  std::string_view composeLine(std::uint64_t time, Log_Level level, const char* sessionId,
                               const char* domain, const char* subDomain, const char* component,
                               const char* code, const char* context, const char* message);
  const std::string& stampOfSecond(std::uint64_t second);
  // Milliseconds since 1970, `time` or now; notes the second as the newest record's.
  std::uint64_t recordTime(std::uint64_t time);
  bool isReadyToWrite();
  bool copyAside();

  const std::unique_ptr<talvo::LogFileAccess> access_;
  const bool useThreadId_;
  std::string renamedFilePath_;
  std::uint32_t segmentStartTime_ = 0;  // Both in seconds since 1970.
  std::uint32_t lastRecordTime_ = 0;
  std::optional<std::uint64_t> stampedSecond_;
  std::string stamp_;
  std::string line_;  // At least as long as the longest line so far.
};

}  // namespace wexa
