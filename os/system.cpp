#include "os/system.h"

#include <charconv>
#include <string>
#include <string_view>

#include "os/file.h"
#include "os/folders.h"

namespace talvo::os {

std::optional<SystemVersion> systemVersion() {
  constexpr std::string_view kField = "\nVERSION_ID=";
  const auto release = readFile(underRoot("/etc/os-release"), Links::follow);
  if (!release) return std::nullopt;
  const std::string lines = '\n' + *release;
  const std::size_t field = lines.find(kField);
  if (field == std::string::npos) return std::nullopt;

  const char* cursor = lines.c_str() + field + kField.size();
  if (*cursor == '"' || *cursor == '\'') ++cursor;
  SystemVersion version;
  for (std::int32_t* number : {&version.major, &version.minor, &version.patch}) {
    cursor = std::from_chars(cursor, lines.c_str() + lines.size(), *number).ptr;
    if (*cursor != '.') break;
    ++cursor;
  }
  return version;
}

}  // namespace talvo::os
