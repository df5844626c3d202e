#include "productdb/api/locations.h"

#include "talvo/productdb/files.h"
#include "talvo/productdb/folders.h"
#include "talvo/productdb/paths.h"

namespace talvo::productdb {

std::optional<std::string> folderOf(const Location& location) {
  std::string path;
  if (!tarniDbPath(path) || !tarniPathAppend(path, location.folder, path)) return std::nullopt;
  return path;
}

std::optional<std::string> pathOf(const Location& location) {
  auto path = folderOf(location);
  if (!path || !tarniPathAppend(*path, location.fileName, *path)) return std::nullopt;
  return path;
}

bool isPresent(const Location& location) {
  const auto path = pathOf(location);
  return path && tarniFileExists(*path);
}

}  // namespace talvo::productdb
