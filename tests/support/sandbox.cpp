#include "tests/support/sandbox.h"

#include <pwd.h>
#include <sys/sem.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace talvo::test {
namespace {

namespace fs = std::filesystem;

constexpr int kLogLockProject = 11;

// Also opens up the folders that a test has closed, so that they can be removed.
void removeSemaphoreSetsUnder(const std::string& folder) {
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_symlink()) continue;
    if (entry.is_directory()) {
      removeSemaphoreSetsUnder(entry.path());
    } else if (const int set = ::semget(::ftok(entry.path().c_str(), kLogLockProject), 0, 0);
               set != -1) {
      ::semctl(set, 0, IPC_RMID);
    }
  }
}

}  // namespace

Sandbox::Sandbox() : root_("/tmp/talvo-test-XXXXXX") {
  if (::mkdtemp(root_.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), root_);
  }
  makeFolders(root_, 0755);
  ::setenv("TALVO_ROOT", root_.c_str(), 1);
}

Sandbox::~Sandbox() {
  ::setenv("TALVO_ROOT", "/dev/null", 1);
  removeSemaphoreSetsUnder(root_);
  fs::remove_all(root_);
}

std::string Sandbox::at(std::string_view path) const {
  return root_ + std::string(path);
}

std::string Sandbox::inTalvoFolder(std::string_view path) const {
  return at("/var/lib/Talvo").append(path);
}

std::string Sandbox::inHomeOf(uid_t user, std::string_view path) const {
  const passwd* entry = ::getpwuid(user);
  if (entry == nullptr) throw std::runtime_error("the user has no password entry");
  return at(entry->pw_dir).append(path);
}

std::string Sandbox::logInAtConsole() const {
  std::string home = inHomeOf(kUnprivilegedUser);
  makeFolders(home);
  giveToUnprivileged(home);
  writeFile(at("/dev/console"), "");
  giveToUnprivileged(at("/dev/console"));
  return home;
}

}  // namespace talvo::test
