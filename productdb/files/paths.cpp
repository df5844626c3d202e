#include "talvo/productdb/paths.h"

#include <algorithm>
#include <utility>

#include "os/path.h"
#include "productdb/files/out_of_memory.h"
#include "productdb/files/path_limits.h"

namespace talvo::productdb {
namespace {

std::string join(std::string a, const std::string& b) {
  if (b.empty()) return a;
  if (!a.ends_with('/')) a += '/';
  return a.append(b, std::min(b.find_first_not_of('/'), b.size()));
}

void removeSharedEnd(std::string& a, std::string& b, const std::string& stop) {
  while (a != stop && b != "/" && os::baseName(a) == os::baseName(b)) {
    std::string aParent = os::parentPath(a);
    std::string bParent = os::parentPath(b);
    // Relative paths end at ".", which is its own parent.
    if (aParent == a && bParent == b) return;
    a = std::move(aParent);
    b = std::move(bParent);
  }
}

}  // namespace
}  // namespace talvo::productdb

using namespace talvo;
using namespace talvo::productdb;

bool tarniPathAppend(const std::string& a, const std::string& b, std::string& out) {
  if (a.size() + b.size() > kMostJoinedBytes) return false;
  return ifOutOfMemory(false, [&] {
    out = join(a, b);
    return true;
  });
}

bool tarniPathParent(const std::string& path, std::string& out) {
  return ifOutOfMemory(false, [&] {
    out = os::parentPath(path);
    return true;
  });
}

bool tarniPathBasename(const std::string& path, std::string& out) {
  return ifOutOfMemory(false, [&] {
    out = os::baseName(path);
    return true;
  });
}

bool EliminateMatchingPathComponentsFromEnd(std::string& a, std::string& b,
                                            const std::string& stop) {
  return ifOutOfMemory(false, [&] {
    if (a == b) {
      a = b = std::string("/");
    } else {
      removeSharedEnd(a, b, stop);
    }
    return true;
  });
}
