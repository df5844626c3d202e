/*
 * Keeps what log targets have in common: identifier, threshold, file path and count of
 * registrations. The path is built here, but opening it is left to SetStreamHandle of the concrete
 * target. A requested level passes through marker files in the temporary folder, which can make a
 * log more talkative without a change to the host.
 */
#include <algorithm>

#include "foundation/util/strings.h"
#include "os/user.h"
#include "talvo/foundation/log_target.h"
#include "talvo/foundation/log_utilities.h"

namespace wexa {
namespace {

using talvo::orEmpty;

constexpr char kDefaultSeparator[] = " | ";
constexpr char kDefaultFileName[] = "WEXA.log";
constexpr char kMarkerForAllFiles[] = "tev";

// The log's own name goes before the shared one. For "WEXA.log" the order is WEXA.trace,
// WEXA.debug, tev.trace, tev.debug, so WEXA.debug wins over tev.trace.
Log_Level applyMarkers(Log_Level level, const std::string& logFileName) {
  std::string folder;
  if (!getTempPath(folder)) return level;
  const talvo::os::UserRights rights(talvo::os::userOwning(folder));
  for (const char* name : {logFileName.c_str(), kMarkerForAllFiles}) {
    std::string marker = folder + '/' + name;
    const auto isMarked = [&](const char* extension) {
      return changeFileExtension(marker, extension) && fileExistsAtPath(marker);
    };
    if (isMarked("trace")) return kTrace;
    // The lower level lets more through, so a host that asked for less than kDebug keeps its
    // choice.
    if (isMarked("debug")) return std::min(level, kDebug);
  }
  return level;
}

}  // namespace

LogTargetBase::LogTargetBase() : LogTargetBase(nullptr) {}

LogTargetBase::LogTargetBase(const char* identifier) : identifier_(orEmpty(identifier)) {
  setDefaultValues();
}

LogTargetBase::~LogTargetBase() = default;

void LogTargetBase::setDefaultValues() {
  separator_ = kDefaultSeparator;
  logFileName_ = kDefaultFileName;
  logFilePath_.clear();
  valid_ = true;
  // Needs logFileName_ from above, since the marker names are derived from it.
  setLogLevel(kInfo);
  refCount_ = 0;
}

bool LogTargetBase::setIdentifier(const char* identifier) {
  if (identifier == nullptr) return false;
  identifier_ = identifier;
  return true;
}

const std::string& LogTargetBase::getIdentifier() const {
  return identifier_;
}

// Markers are looked up only here; one that is created later counts from the next call.
void LogTargetBase::setLogLevel(Log_Level level) {
  logLevel_ = applyMarkers(level, logFileName_);
}

Log_Level LogTargetBase::getLogLevel() const {
  return logLevel_;
}

bool LogTargetBase::setLogFile(const char* fileName, const char* folder) {
  const std::string name = orEmpty(fileName);
  std::string path = orEmpty(folder);
  // Without a folder, the file would land in whatever the host's working folder is.
  valid_ = (!path.empty() || getTempPath(path)) && isFileName(name);
  if (!valid_) return false;

  appendPath(path, name.empty() ? logFileName_ : name);
  logFilePath_ = path;
  getFilePathBaseName(logFilePath_, logFileName_);

  // Before registration the path is merely tried on a local stream. A registered target has its
  // live stream moved to the new file.
  LogStream trial;
  valid_ = SetStreamHandle(streamOpen_ ? stream_ : trial);
  return valid_;
}

void LogTargetBase::incrementRefCount() {
  ++refCount_;
}

void LogTargetBase::decrementRefCount() {
  --refCount_;
}

std::int32_t LogTargetBase::getRefCount() const {
  return refCount_;
}

}  // namespace wexa
