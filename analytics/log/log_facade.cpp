#include "analytics/log/log_facade.h"

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "foundation/util/strings.h"
#include "talvo/foundation/logger.h"
#include "talvo/foundation/logging_core.h"

namespace talvo::qrm::analytics {
namespace {

static_assert(std::is_trivially_destructible_v<LogFacade>);

constexpr std::size_t kMessageSize = 2048;

constexpr std::pair<LogFacade::Level, wexa::Log_Level> kRecordLevels[] = {
    {LogFacade::Level::fatal, wexa::kFatal}, {LogFacade::Level::error, wexa::kError},
    {LogFacade::Level::warn, wexa::kWarn},   {LogFacade::Level::debug, wexa::kDebug},
    {LogFacade::Level::trace, wexa::kTrace},
};

wexa::Log_Level toRecordLevel(LogFacade::Level level) {
  for (const auto& [from, to] : kRecordLevels) {
    if (from == level) return to;
  }
  return wexa::kInfo;
}

}  // namespace

LogFacade::LogFacade(const char* identifier, wexa::Log_Level threshold, FolderLookUp findLogsFolder,
                     const char* fileName) noexcept
    : identifier_(identifier) {
  try {
    std::string folder;
    findLogsFolder(folder);
    auto target = std::make_unique<wexa::LogTargetDefault>(identifier);
    target->setLogFile(fileName, folder.c_str());
    target->setLogLevel(threshold);
    if (wexa::LoggingCore::getInstance()->registerTarget(target.get())) target_ = target.release();
  } catch (const std::exception&) {
    // The work goes on without a log.
  }
}

void LogFacade::close() noexcept {
  if (target_ == nullptr) return;
  try {
    wexa::LoggingCore::getInstance()->unregisterTarget(target_);
    delete std::exchange(target_, nullptr);
  } catch (const std::exception&) {
    // The core may still list the target, so it has to stay.
  }
}

void LogFacade::logMessage(Level level, const char* component, const char* format,
                           va_list arguments) noexcept {
  char message[kMessageSize];
  formatStringV(message, sizeof message, format, arguments);
  try {
    // A logger for each message, so that no thread changes the component under another.
    wexa::Logger logger(identifier_, nullptr, nullptr, nullptr, component);
    logger.log(toRecordLevel(level), nullptr, nullptr, "%s", message);
  } catch (const std::exception&) {
    // A lost message is no reason to fail the work that it describes.
  }
}

void LogFacade::trace(const char* component, const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  logMessage(Level::trace, component, format, arguments);
  va_end(arguments);
}

void LogFacade::debug(const char* component, const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  logMessage(Level::debug, component, format, arguments);
  va_end(arguments);
}

void LogFacade::info(const char* component, const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  logMessage(Level::info, component, format, arguments);
  va_end(arguments);
}

void LogFacade::warn(const char* component, const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  logMessage(Level::warn, component, format, arguments);
  va_end(arguments);
}

void LogFacade::error(const char* component, const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  logMessage(Level::error, component, format, arguments);
  va_end(arguments);
}

void LogFacade::fatal(const char* component, const char* format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  logMessage(Level::fatal, component, format, arguments);
  va_end(arguments);
}

}  // namespace talvo::qrm::analytics
