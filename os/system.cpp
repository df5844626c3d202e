/*
 * Answers each question from uname or from text files of the system, keeping nothing between
 * calls; a source that cannot be read gives an empty optional or a shorter list, not an error.
 */
#include "os/system.h"

#include <sys/utsname.h>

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
  // The added newline lets the field match on the first line too, while a longer key that merely
  // ends in VERSION_ID does not match.
  const std::string lines = '\n' + *release;
  const std::size_t field = lines.find(kField);
  if (field == std::string::npos) return std::nullopt;

  const char* cursor = lines.c_str() + field + kField.size();
  if (*cursor == '"' || *cursor == '\'') ++cursor;
  SystemVersion version;
  // A value of "22.04" gives 22, 4 and 0: the loop ends at the closing quote, and patch keeps its
  // default.
  for (std::int32_t* number : {&version.major, &version.minor, &version.patch}) {
    cursor = std::from_chars(cursor, lines.c_str() + lines.size(), *number).ptr;
    if (*cursor != '.') break;
    ++cursor;
  }
  return version;
}

std::optional<std::string> machineType() {
  utsname system{};
  if (::uname(&system) != 0) return std::nullopt;
  return system.machine;
}

std::vector<std::string> runningProcessNames() {
  std::vector<std::string> names;
  const auto entries = listFolder("/proc");
  if (!entries) return names;
  for (const FolderEntry& entry : *entries) {
    if (entry.name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "id (name) state ...", where the name may hold brackets of its own.
    const auto record = readFile("/proc/" + entry.name + "/stat", Links::noFollow);
    const std::size_t end = record ? record->rfind(')') : std::string::npos;
    // A process may end between the listing and this read; it is then left out.
    if (end == std::string::npos) continue;
    const bool hasEnded = std::string_view(*record).substr(end).starts_with(") Z");
    const std::size_t begin = record->find('(') + 1;
    if (!hasEnded) names.push_back(record->substr(begin, end - begin));
  }
  return names;
}

}  // namespace talvo::os
