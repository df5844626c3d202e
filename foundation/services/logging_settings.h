// The settings KestraLogFormat and KestraLogLevel. They are read and kept; nothing applies them.
#pragma once

namespace talvo {

struct LoggingSettings {
  enum class Format { clear, obscured };
  enum class Level { off, critical, error, warning, informational, debug };

  // From the host's preferences or the environment. An absent or unknown value leaves the default.
  static LoggingSettings read();

  Format format = Format::clear;
  Level level = Level::debug;
};

// The settings as the first call of the process found them. Any thread.
const LoggingSettings& ReadLoggingSettings();

}  // namespace talvo
