#include "os/path.h"

#include <libgen.h>

namespace talvo::os {

std::string parentPath(std::string_view path) {
  std::string scratch(path);
  return ::dirname(scratch.data());
}

std::string baseName(std::string_view path) {
  std::string scratch(path);
  return ::basename(scratch.data());
}

}  // namespace talvo::os
