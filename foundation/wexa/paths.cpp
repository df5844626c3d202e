// The helpers for paths as text.

#include <utility>

#include "os/path.h"
#include "talvo/foundation/log_utilities.h"

namespace wexa {
namespace {

constexpr auto kNowhere = std::string::npos;

// Without doubled and trailing slashes.
std::string tidied(std::string path) {
  path = talvo::os::withSingleSlashes(std::move(path));
  // At most one slash is left at the end by now, and a lone one is the root, which stays.
  if (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

// Equals the length of the path when no name follows the last slash.
std::size_t startOfName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == kNowhere ? 0 : slash + 1;
}

}  // namespace

// Doubled slashes may arise here and are tidied: "/tmp/" and "a.log" give "/tmp/a.log".
bool appendPath(std::string& path, const std::string& component) {
  path = tidied(path.empty() ? component : path + '/' + component);
  return true;
}

bool removeLastPathComponent(std::string& path) {
  // Without this, "/var/log/" would lose just its slash instead of "log".
  path = tidied(path);
  path = tidied(path.substr(0, startOfName(path)));
  return true;
}

bool removeFileExtension(std::string& path) {
  path = tidied(path);
  const std::size_t dot = path.rfind('.');
  // Only a dot inside the name counts: "/a.b/c" and ".profile" stay whole, "a.tar.gz" becomes
  // "a.tar".
  if (dot != kNowhere && dot > startOfName(path) && !path.ends_with("..")) path.resize(dot);
  return true;
}

bool addFileExtension(std::string& path, const std::string& extension) {
  const std::string stem = tidied(path);
  // An empty path or the root has no name to extend; `path` is then left alone.
  if (startOfName(stem) == stem.size()) return false;
  if (extension.empty() || extension.find('/') != kNowhere) return false;
  path = stem + '.' + extension;
  return true;
}

bool changeFileExtension(std::string& path, const std::string& extension) {
  std::string changed = path;
  // Works on a copy, so a refused extension leaves `path` with its old one.
  removeFileExtension(changed);
  if (!addFileExtension(changed, extension)) return false;
  path = std::move(changed);
  return true;
}

// Searches the folders too, so pass a bare name to get the file's own extension.
bool getFileExtension(const std::string& path, std::string& output) {
  const std::size_t dot = path.rfind('.');
  if (dot == kNowhere) return false;
  output = path.substr(dot + 1);
  return true;
}

bool getFilePathBaseName(const std::string& path, std::string& output) {
  output = path.empty() ? "" : talvo::os::baseName(path);
  return !output.empty();
}

// Empty passes, which lets setLogFile keep its current name.
bool isFileName(const std::string& text) {
  return text.empty() || text == talvo::os::baseName(text);
}

bool appendTimeStampToFile(std::string& path) {
  std::string extension;
  getFileExtension(path, extension);
  std::string now;
  getDatetime(now);

  removeFileExtension(path);
  path += ' ' + now;
  // For "/a.b/c" the extension was read as "b/c"; its slash gets it refused here, and the name
  // rightly stays without one.
  addFileExtension(path, extension);
  return true;
}

}  // namespace wexa
