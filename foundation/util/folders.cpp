/*
 * Finds folders and writes their paths to the caller's buffers or strings. Every path written to a
 * buffer passes the length check in one helper, so one that is too long gives null. Some look-ups
 * build on others: the Talvo folder on the application support folder, the library's folder on the
 * path of its own image.
 */
#include "foundation/util/folders.h"

#include <cstdlib>
#include <memory>

#include "foundation/util/files.h"
#include "foundation/util/strings.h"
#include "os/folders.h"
#include "os/host.h"
#include "os/path.h"

namespace talvo {
namespace {

char* store(const std::string& path, char* buffer, std::size_t size = kPathBufferSize) {
  // Equal sizes fail too, as the terminator needs a byte: 1023 characters fit a buffer of 1024,
  // 1024 do not.
  if (buffer == nullptr || path.size() >= size) return nullptr;
  return safeStrCopy(buffer, size, path.c_str());
}

}  // namespace

char* getAppSupportFolderPath(PathBuffer& path, Domain domain) {
  constexpr auto kCreate = os::IfMissing::create;
  const auto folder =
      domain == Domain::user
          ? os::findFolder(os::UserFolder::applicationSupport, os::effectiveUser(), kCreate)
          : os::findFolder(os::MachineFolder::applicationSupport, kCreate);
  return folder ? store(*folder, path) : nullptr;
}

char* getTalvoFolderPath(PathBuffer& path, Domain domain) {
  if (getAppSupportFolderPath(path, domain) == nullptr) return nullptr;
  // The sum is a string of its own, so the buffer it was built from can be overwritten.
  if (store(std::string(path) + "/Talvo", path) == nullptr) return nullptr;
  // makeFolder creates one level only, which is enough because the call above has found or created
  // the parent.
  return pathExists(path) || makeFolder(path) == 0 ? path : nullptr;
}

char* getTmpFolderPath(char* buffer, std::size_t size) {
  return store(std::string(os::kTemporaryFolder), buffer, size);
}

char* getOwnLibraryPath(PathBuffer& path) {
  const auto image = os::ownImagePath();
  return image ? resolvePath(image->c_str(), path) : nullptr;
}

char* getOwnLibraryFolderPath(PathBuffer& path) {
  return getOwnLibraryPath(path) != nullptr ? store(getDirectoryName(path), path) : nullptr;
}

char* resolvePath(const char* path, PathBuffer& resolved) {
  const auto absolute = os::resolvePath(orEmpty(path));
  return absolute ? store(*absolute, resolved) : nullptr;
}

std::string getDirectoryName(const char* path) {
  return os::parentPath(orEmpty(path));
}

char* copyMainBundleParentPath() {
  const auto bundle = os::mainBundlePath();
  return bundle ? duplicateString((*bundle + "/../").c_str()) : nullptr;
}

bool isFilePackageAtPath(const char* path) {
  return os::isFilePackage(orEmpty(path));
}

int getResourceFolderPath(std::string& path) {
  // The copy comes from strdup, so it must go back through free, on either return.
  const std::unique_ptr<char, decltype(&std::free)> parent(copyMainBundleParentPath(), &std::free);
  if (!parent) return 1;
  path = parent.get();
  // The parent already ends in a slash. For a bundle /X/Outer.app/In.bundle in a package, the
  // result is "/X/Outer.app/In.bundle/..//Contents/Resources"; the doubled slash changes nothing.
  if (isFilePackageAtPath(parent.get())) path += "/Contents/Resources";
  return 0;
}

int getConsoleUserLogsPath(std::string& path) {
  const auto library =
      os::findFolder(os::UserFolder::library, os::servedUser(), os::IfMissing::create);
  path = library ? *library + "/Logs/" : "";
  return 1;
}

}  // namespace talvo
