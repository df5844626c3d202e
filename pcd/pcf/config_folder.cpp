#include "pcd/pcf/config_folder.h"

#include <optional>

#include "foundation/util/files.h"
#include "foundation/util/folders.h"
#include "os/file_replacement.h"
#include "os/file_system.h"

namespace talvo::pcf {
namespace {

constexpr std::size_t kBracedGuidLength = 38;

std::optional<std::string> configFolder() {
  PathBuffer talvoFolder;
  if (getTalvoFolderPath(talvoFolder, Domain::local) == nullptr) return std::nullopt;
  return std::string(talvoFolder) + "/PCF";
}

}  // namespace

bool isBracedGuid(std::string_view text) {
  return text.size() == kBracedGuidLength && text.front() == '{' && text.back() == '}';
}

std::string makeConfigFilePath(std::string_view code, std::string_view secondPart) {
  if (!isBracedGuid(code) || secondPart.empty()) return {};
  const std::string name = std::string(code) + '.' + std::string(secondPart) + ".xml";
  if (name.find('/') != std::string::npos) return {};
  const auto folder = configFolder();
  return folder ? *folder + '/' + name : "";
}

void makePCFFolder() {
  if (const auto folder = configFolder()) makeFolder(folder->c_str());
}

os::Result<std::vector<ConfigFolderEntry>> listConfigFolder() {
  const auto folder = configFolder();
  if (!folder) return os::Status(std::errc::no_such_file_or_directory);
  const auto listing = os::listFolder(*folder);
  if (!listing) return listing.status();

  std::vector<ConfigFolderEntry> entries;
  for (const os::FolderEntry& entry : *listing) {
    if (os::FileReplacement::isTemporaryName(entry.name)) continue;
    entries.push_back({.name = entry.name, .path = *folder + '/' + entry.name});
  }
  return entries;
}

}  // namespace talvo::pcf
