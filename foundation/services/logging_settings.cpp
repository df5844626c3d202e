#include "foundation/services/logging_settings.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "foundation/util/preferences.h"

namespace talvo {
namespace {

constexpr std::size_t kValueBufferSize = 64;

// `names` are in the order of the enumeration.
template <typename Choice>
void readChoice(const char* key, std::initializer_list<std::string_view> names, Choice& choice) {
  char value[kValueBufferSize];
  if (!readPreferenceValue(key, value, sizeof value)) return;
  const auto* found = std::find(names.begin(), names.end(), value);
  if (found != names.end()) choice = static_cast<Choice>(found - names.begin());
}

}  // namespace

LoggingSettings LoggingSettings::read() {
  LoggingSettings settings;
  readChoice("KestraLogFormat", {"clear", "obscured"}, settings.format);
  readChoice("KestraLogLevel", {"off", "critical", "error", "warning", "informational", "debug"},
             settings.level);
  return settings;
}

const LoggingSettings& ReadLoggingSettings() {
  static const LoggingSettings settings = LoggingSettings::read();
  return settings;
}

}  // namespace talvo
