#include "tests/support/files.h"

#include <sys/stat.h>

#include <algorithm>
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
