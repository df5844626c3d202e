#include "talvo/productdb/files.h"

#include <utility>

#include "os/file.h"
#include "os/file_system.h"
#include "os/held_name.h"
#include "productdb/files/modes.h"
#include "productdb/files/out_of_memory.h"

namespace talvo::productdb {
namespace {

template <typename Byte>
bool loadFile(const std::string& path, std::vector<Byte>& out) {
  const auto info = os::fileInfo(path, os::Links::follow);
  if (!info) return false;
  if (info->size == 0) {
    out.clear();
    return true;
  }

  auto file = os::File::open(path, os::File::Access::read, os::Links::follow);
  if (!file) return false;
  out.assign(info->size, 0);
  const auto count = file->read({reinterpret_cast<char*>(out.data()), out.size()});
  return count && *count == out.size();
}

}  // namespace
}  // namespace talvo::productdb

using namespace talvo;
using namespace talvo::productdb;

bool tarniPathExists(const std::string& path) {
  return static_cast<bool>(os::fileInfo(path, os::Links::noFollow));
}

bool tarniFileExists(const std::string& path) {
  return os::hasType(path, os::FileType::regular, os::Links::noFollow);
}

bool tarniDirectoryExists(const std::string& path) {
  return os::hasType(path, os::FileType::folder, os::Links::noFollow);
}

std::uint32_t tarniGetFileModTime(const std::string& path) {
  const auto info = os::fileInfo(path, os::Links::noFollow);
  return info ? static_cast<std::uint32_t>(info->modified) : 0;
}

int tarniSetDBMod(const std::string& path) {
  return ifOutOfMemory(-1, [&] {
    const auto name = os::HeldName::reach(path, os::Links::follow);
    return name && name->setMode(kFileMode) ? 0 : -1;
  });
}

void tarniFlushFileBuffers(const std::string& /*path*/) {}

std::FILE* openFile(const std::string& path) {
  auto file = os::File::open(path, os::File::Access::read, os::Links::follow);
  return file ? std::move(*file).intoStream().release() : nullptr;
}

bool tarniLoadFileContents(const std::string& path, std::vector<unsigned char>& out) {
  return ifOutOfMemory(false, [&] { return loadFile(path, out); });
}

bool tarniLoadFileContent(const std::string& path, std::vector<char>& out) {
  return ifOutOfMemory(false, [&] { return loadFile(path, out); });
}
