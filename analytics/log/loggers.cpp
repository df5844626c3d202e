/*
 * Hands out two process-wide loggers and sweeps a leftover log from the temporary folder. Each
 * logger is a function-local static, so one thread builds it while others wait. The dispatch
 * logger sweeps at every getInstance, the analytics logger while it is built; the sweep removes
 * what isMarkedLogFile does not accept.
 */
#include "analytics/log/loggers.h"

#include <cstdlib>
#include <exception>
#include <string_view>

#include "analytics/platform/paths.h"
#include "foundation/util/files.h"
#include "foundation/util/folders.h"
#include "os/file.h"
#include "os/folders.h"

namespace talvo::qrm::analytics {
namespace {

constexpr const char* kFileName = "wexalib.log";
constexpr std::string_view kMarker = "__WEXALIB_LOG_FILE__";
constexpr std::size_t kMaxFirstLineLength = 127;
constexpr wexa::Log_Level kEveryLevel{0};

void removeStaleLogFile() noexcept {
  try {
    const std::string path = std::string(os::kTemporaryFolder) + '/' + kFileName;
    if (!isMarkedLogFile(path.c_str())) removeFile(path.c_str());
  } catch (const std::exception&) {
    // The next process tidies up.
  }
}

}  // namespace

DispatchClientLibLogger* DispatchClientLibLogger::getInstance() noexcept {
  removeStaleLogFile();
  static DispatchClientLibLogger instance(kFileName);
  // Static, so that close() is registered once however often this runs; no destructor would close
  // the file.
  [[maybe_unused]] static const bool closesAtExit = std::atexit([] { instance.close(); }) == 0;
  return &instance;
}

DispatchClientLibLogger::DispatchClientLibLogger(const char* fileName) noexcept
    : LogFacade("WEXALIB_DISPATCH_CLIENT", kEveryLevel, getConsoleUserLogsPath, fileName) {}

AnalyticsClientLibLogger* AnalyticsClientLibLogger::getInstance() noexcept {
  static AnalyticsClientLibLogger instance(kFileName);
  return &instance;
}

AnalyticsClientLibLogger::AnalyticsClientLibLogger(const char* fileName) noexcept
    : LogFacade("WEXALIB_ANALYTICS_CLIENT", wexa::kInfo, getUserLogsFolder, fileName) {
  removeStaleLogFile();
}

bool isMarkedLogFile(const char* path) {
  if (path == nullptr) return false;
  if (!pathExists(path)) return true;
  auto file = os::File::open(path, os::File::Access::read);
  // Not readLine: anybody can put a file here whose first line has no end in sight.
  char start[kMaxFirstLineLength + 1] = {};
  if (!file || !file->read({start, kMaxFirstLineLength})) return false;
  const std::string_view text = start;
  // The marker has to begin before the first line end: "abc", a newline and then the marker
  // compare 4 < 3 and fail. A missing line end counts as npos, the largest value, so a marker
  // without one passes, while a text with neither fails.
  return text.find(kMarker) < text.find_first_of("\r\n");
}

}  // namespace talvo::qrm::analytics
