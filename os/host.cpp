#include "os/host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

#include "os/file_system.h"
#include "os/path.h"

namespace talvo::os {

std::optional<std::string> environmentValue(const char* name) {
  const char* value = ::secure_getenv(name);
  if (value == nullptr) return std::nullopt;
  return value;
}

std::optional<std::string> executablePath() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || length == sizeof path) return std::nullopt;

  // The system appends this once the file has been replaced, as an update of the host does.
  constexpr std::string_view kGoneMark = " (deleted)";
  std::string name(path, length);
  if (name.ends_with(kGoneMark) && !exists(name)) name.resize(name.size() - kGoneMark.size());
  return name;
}

std::optional<std::string> mainBundlePath() {
  const auto executable = executablePath();
  if (!executable) return std::nullopt;
  const std::string folder = parentPath(*executable);
  const std::string contents = parentPath(folder);
  return contents.ends_with(".app/Contents") ? parentPath(contents) : folder;
}

std::vector<std::string> bundleFrameworkFolders(const std::string& bundle) {
  const std::string contents = bundle.ends_with(".app") ? bundle + "/Contents" : bundle;
  return {contents + "/Frameworks", contents + "/SharedFrameworks"};
}

bool isFilePackage(const std::string& path) {
  const auto name = resolvePath(path);
  return name && hasType(*name, FileType::folder, Links::follow) &&
         (name->ends_with(".app") || name->ends_with(".bundle") || name->ends_with(".framework"));
}

std::optional<std::string> ownImagePath() {
  Dl_info image{};
  if (::dladdr(reinterpret_cast<void*>(&ownImagePath), &image) == 0) return std::nullopt;
  return image.dli_fname;
}

std::optional<std::string> closeLibrary(void* handle) {
  if (::dlclose(handle) == 0) return std::nullopt;
  const char* complaint = ::dlerror();
  return complaint != nullptr ? complaint : "";
}

}  // namespace talvo::os
