/*
 * Splits and tidies path text, leaving the caller's string untouched.
 */
#include "os/path.h"

#include <libgen.h>

#include <algorithm>

namespace talvo::os {

std::string parentPath(std::string_view path) {
  // dirname may write into its argument and return a pointer into it, hence the copy.
  std::string scratch(path);
  return ::dirname(scratch.data());
}

std::string baseName(std::string_view path) {
  std::string scratch(path);
  return ::basename(scratch.data());
}

std::string withSingleSlashes(std::string path) {
  const auto bothSlashes = [](char first, char second) { return first == '/' && second == '/'; };
  path.erase(std::unique(path.begin(), path.end(), bothSlashes), path.end());
  return path;
}

}  // namespace talvo::os
