#include "tests/support/files.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "tests/support/child_process.h"

namespace talvo::test {
namespace {

namespace fs = std::filesystem;

void check(bool succeeded, const std::string& path) {
  if (!succeeded) throw std::system_error(errno, std::generic_category(), path);
}

struct stat statusOf(const std::string& path) {
  struct stat status {};
  check(::lstat(path.c_str(), &status) == 0, path);
  return status;
}

}  // namespace

std::string readFile(const std::string& path) {
  std::ifstream file(path);
  check(file.is_open(), path);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, std::string_view content, mode_t mode) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream file(path);
  check((file << content << std::flush).good() && ::chmod(path.c_str(), mode) == 0, path);
}

void makeFolders(const std::string& path, mode_t mode) {
  fs::create_directories(path);
  check(::chmod(path.c_str(), mode) == 0, path);
}

void makeFifo(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  check(::mkfifo(path.c_str(), 0666) == 0, path);
}

void grantThroughAccessList(const std::string& path, uid_t user, unsigned permissions) {
  // The kernel's own form of an access list: a version, then entries sorted by tag.
  struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
  };
  constexpr std::uint32_t kVersion = 2;
  constexpr std::uint32_t kNoId = UINT32_MAX;
  const mode_t mode = statusOf(path).st_mode;
  const auto bits = [mode](int shift) { return static_cast<std::uint16_t>((mode >> shift) & 7); };
  const Entry entries[] = {
      {0x01, bits(6), kNoId}, {0x02, static_cast<std::uint16_t>(permissions), user},
      {0x04, bits(3), kNoId}, {0x10, static_cast<std::uint16_t>(bits(3) | permissions), kNoId},
      {0x20, bits(0), kNoId},
  };
  char list[sizeof kVersion + sizeof entries];
  std::memcpy(list, &kVersion, sizeof kVersion);
  std::memcpy(list + sizeof kVersion, entries, sizeof entries);
  check(::setxattr(path.c_str(), "system.posix_acl_access", list, sizeof list, 0) == 0, path);
}

bool exists(const std::string& path) {
  return fs::exists(fs::symlink_status(path));
}

mode_t modeOf(const std::string& path) {
  return statusOf(path).st_mode & ALLPERMS;
}

uid_t ownerOf(const std::string& path) {
  return statusOf(path).st_uid;
}

gid_t groupOf(const std::string& path) {
  return statusOf(path).st_gid;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void giveToUnprivileged(const std::string& path) {
  if (::geteuid() != 0) return;
  check(::lchown(path.c_str(), kUnprivilegedUser, kUnprivilegedGroup) == 0, path);
  if (!S_ISDIR(statusOf(path).st_mode)) return;
  for (const auto& entry : fs::directory_iterator(path)) giveToUnprivileged(entry.path());
}

}  // namespace talvo::test
