#pragma once

#include <cstdarg>
#include <string>

#include "talvo/export.h"
#include "talvo/foundation/log_target.h"

namespace talvo::qrm::analytics {

// Logs through a file target of its own, from any thread. Nothing here fails or throws: without a
// usable file, the messages go nowhere. It has no destructor, so a static one outlasts every user.
class LogFacade {
 public:
  enum class Level { fatal = 1, error, warn, info, debug, trace };

  LogFacade(const LogFacade&) = delete;
  LogFacade& operator=(const LogFacade&) = delete;

  void trace(const char* component, const char* format, ...) noexcept TALVO_PRINTF(3, 4);
  void debug(const char* component, const char* format, ...) noexcept TALVO_PRINTF(3, 4);
  void info(const char* component, const char* format, ...) noexcept TALVO_PRINTF(3, 4);
  void warn(const char* component, const char* format, ...) noexcept TALVO_PRINTF(3, 4);
  void error(const char* component, const char* format, ...) noexcept TALVO_PRINTF(3, 4);
  void fatal(const char* component, const char* format, ...) noexcept TALVO_PRINTF(3, 4);

  // Cuts the message to 2047 characters. A number that is no Level counts as info.
  void logMessage(Level level, const char* component, const char* format,
                  va_list arguments) noexcept TALVO_PRINTF(4, 0);

 protected:
  using FolderLookUp = int (*)(std::string& folder);

  LogFacade(const char* identifier, wexa::Log_Level threshold, FolderLookUp findLogsFolder,
            const char* fileName) noexcept;

  // Unregisters and deletes the target, after any message that is being written.
  void close() noexcept;

 private:
  const char* const identifier_;
  wexa::LogTargetDefault* target_ = nullptr;  // Owned; null unless it is registered.
};

}  // namespace talvo::qrm::analytics
