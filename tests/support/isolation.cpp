#include "tests/support/isolation.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "tests/support/files.h"

namespace talvo::test {
namespace {

bool isolated = false;

void mountOrThrow(const std::string& source, const std::string& folder, unsigned long flags,
                  const std::string& options) {
  std::filesystem::create_directories(folder);
  if (::mount(source.c_str(), folder.c_str(), "tmpfs", flags, options.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "mount " + folder);
  }
}

}  // namespace

void isolate() {
  if (::unshare(CLONE_NEWNS | CLONE_NEWIPC) != 0) return;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;

  // The checkout and the build may lie under what is about to be covered.
  std::map<std::string, int> kept;
  for (const char* folder : {TALVO_SOURCE_DIR, TALVO_BINARY_DIR}) {
    kept[folder] = ::open(folder, O_PATH | O_CLOEXEC);
  }
  for (const char* folder : {"/tmp", "/dev/shm"}) mountOrThrow("tmpfs", folder, 0, "mode=1777");
  for (const auto& [folder, descriptor] : kept) {
    if (descriptor == -1) continue;
    if (!std::filesystem::exists(folder)) {
      mountOrThrow("/proc/self/fd/" + std::to_string(descriptor), folder, MS_BIND | MS_REC, "");
    }
    ::close(descriptor);
  }
  isolated = true;
}

bool isIsolated() {
  return isolated;
}

void addAccountLine(const std::string& file, const std::string& line, const std::string& copy,
                    mode_t mode) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
    throw std::system_error(errno, std::generic_category(), "private mounts");
  }
  writeFile(copy, readFile(file) + line + '\n', mode);
  if (::mount(copy.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "mount " + file);
  }
}

SmallDisk::SmallDisk(std::string folder, std::size_t capacity) : folder_(std::move(folder)) {
  mountOrThrow("tmpfs", folder_, 0, "mode=755,size=" + std::to_string(capacity));
}

SmallDisk::~SmallDisk() {
  ::umount2(folder_.c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
  std::ofstream ballast(folder_ + "/ballast", std::ios::app);
  while (ballast << std::string(4096, 'x') << std::flush) {
  }
}

void SmallDisk::makeRoom() {
  std::filesystem::remove(folder_ + "/ballast");
}

}  // namespace talvo::test
