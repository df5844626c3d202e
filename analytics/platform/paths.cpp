/*
 * Splits paths and finds or creates folders, mostly by adapting lower-level helpers to a bool
 * result and an output string.
 */
#include "analytics/platform/paths.h"

#include "foundation/util/files.h"
#include "foundation/util/folders.h"
#include "os/folders.h"
#include "os/path.h"

namespace talvo::qrm::analytics {

bool lastPathComponent(const std::string& path, std::string& out) {
  // A path that ends in a slash gives the empty text.
  const std::size_t slash = path.rfind('/');
  out = slash == std::string::npos ? path : path.substr(slash + 1);
  return true;
}

bool parentDirectory(std::string& path) {
  std::string parent = os::parentPath(path);
  // "." stands for "no folder", unless the path itself began with it.
  path = parent == "." && !path.starts_with("./") ? "" : std::move(parent);
  return true;
}

bool fileExists(const std::string& path) {
  return path.empty() || pathExists(path.c_str());
}

bool createFolder(const std::string& path) {
  return makeFolder(path.c_str()) == 0;
}

bool getUserAppSupportFolder(std::string& out, const std::optional<os::User>& user) {
  auto folder = os::findFolder(os::UserFolder::applicationSupport, user, os::IfMissing::create);
  // A length equal to the buffer size is refused too, since the terminator needs a place.
  if (!folder || folder->size() >= kPathBufferSize) return false;
  out = std::move(*folder);
  return true;
}

// Has the signature of LogFacade's FolderLookUp. The result of the inner call is dropped, so a
// caller has to look at the text to notice a failure.
int getUserLogsFolder(std::string& out) {
  getConsoleUserLogsPath(out);
  return 0;
}

}  // namespace talvo::qrm::analytics
