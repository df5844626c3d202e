#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace talvo::test {
namespace {

int checksRecorded() {
  return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

[[noreturn]] void runAndExit(const std::function<void()>& body) {
  const int inherited = checksRecorded();
  try {
    body();
  } catch (const std::exception& error) {
    ADD_FAILURE() << "exception in a child process: " << error.what();
  } catch (...) {
    ADD_FAILURE() << "exception in a child process";
  }
  std::fflush(nullptr);
  ::_exit(checksRecorded() == inherited ? 0 : 1);
}

bool becomesReadable(int descriptor, int milliseconds) {
  pollfd watched{.fd = descriptor, .events = POLLIN, .revents = 0};
  return TEMP_FAILURE_RETRY(::poll(&watched, 1, milliseconds)) == 1;
}

}  // namespace

ChildProcess::ChildProcess(const std::function<void()>& body) {
  std::fflush(nullptr);
  id_ = ::fork();
  if (id_ == -1) throw std::system_error(errno, std::generic_category(), "fork");
  if (id_ == 0) runAndExit(body);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

ChildProcess::~ChildProcess() {
  kill();
}

testing::AssertionResult ChildProcess::succeeded() {
  int status = 0;
  if (id_ == 0 || TEMP_FAILURE_RETRY(::waitpid(id_, &status, 0)) == -1) {
    return testing::AssertionFailure() << "no child to wait for";
  }
  id_ = 0;
  if (status == 0) return testing::AssertionSuccess();
  if (WIFSIGNALED(status)) return testing::AssertionFailure() << "signal " << WTERMSIG(status);
  return testing::AssertionFailure() << "the child exited with " << WEXITSTATUS(status);
}

void ChildProcess::kill() {
  if (id_ == 0) return;
  ::kill(id_, SIGKILL);
  (void)succeeded();
}

bool ChildProcess::wasKilled() {
  int status = 0;
  if (id_ == 0 || TEMP_FAILURE_RETRY(::waitpid(id_, &status, 0)) == -1) return false;
  id_ = 0;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

namespace {

// The library's connections reach files through SQLite's own VFS, and its database files keep
// that VFS's methods, so a copy of them with another synchronisation stands in for them.
bool isCommitKillerArmed = false;
sqlite3_vfs* systemVfs = nullptr;
decltype(sqlite3_vfs::xOpen) openSystemFile = nullptr;
const sqlite3_io_methods* systemMethods = nullptr;
sqlite3_io_methods killingMethods{};

// SQLite synchronises a database file only in a commit, after it wrote the pages.
int syncOrDie(sqlite3_file* file, int flags) {
  if (isCommitKillerArmed) ::kill(::getpid(), SIGKILL);
  return systemMethods->xSync(file, flags);
}

int openWatched(sqlite3_vfs* vfs, const char* path, sqlite3_file* file, int flags, int* outFlags) {
  const int answer = openSystemFile(vfs, path, file, flags, outFlags);
  if (answer != SQLITE_OK || (flags & SQLITE_OPEN_MAIN_DB) == 0 || file->pMethods == nullptr) {
    return answer;
  }
  if (systemMethods == nullptr) {
    systemMethods = file->pMethods;
    killingMethods = *systemMethods;
    killingMethods.xSync = syncOrDie;
  }
  if (file->pMethods == systemMethods) file->pMethods = &killingMethods;
  return answer;
}

}  // namespace

CommitKiller::CommitKiller() {
  if (systemVfs != nullptr) return;
  systemVfs = sqlite3_vfs_find(nullptr);
  if (systemVfs == nullptr) throw std::runtime_error("no VFS");
  openSystemFile = systemVfs->xOpen;
  systemVfs->xOpen = openWatched;
}

void CommitKiller::arm() {
  isCommitKillerArmed = true;
}

testing::AssertionResult inProcesses(int count, const std::function<void(int)>& body) {
  Gate start;
  std::vector<ChildProcess> children;
  for (int number = 0; number < count; ++number) {
    children.emplace_back([&] {
      start.wait();
      body(number);
    });
  }
  start.open();
  for (ChildProcess& child : children) {
    if (auto result = child.succeeded(); !result) return result;
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult asUnprivileged(const std::function<void()>& body) {
  ChildProcess child([&] {
    if (::geteuid() == 0) {
      ASSERT_EQ(::setgroups(0, nullptr), 0);
      ASSERT_EQ(::setgid(kUnprivilegedGroup), 0);
      ASSERT_EQ(::setuid(kUnprivilegedUser), 0);
    }
    body();
  });
  return child.succeeded();
}

Gate::Gate() {
  if (::pipe2(pipe_, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
}

Gate::~Gate() {
  for (const int end : pipe_) ::close(end);
}

void Gate::open() {
  // Nobody reads the byte, so the gate stays open for all.
  EXPECT_EQ(::write(pipe_[1], "", 1), 1);
}

bool Gate::isOpen() const {
  return becomesReadable(pipe_[0], 0);
}

void Gate::wait() const {
  EXPECT_TRUE(opensWithin(std::chrono::minutes(1))) << "the gate stayed closed";
}

bool Gate::opensWithin(std::chrono::milliseconds time) const {
  return becomesReadable(pipe_[0], static_cast<int>(time.count()));
}

Occupancy::Occupancy() {
  void* shared = ::mmap(nullptr, 2 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
  counts_ = new (shared) std::atomic<int>[2] { 0, 0 };
}

Occupancy::~Occupancy() {
  ::munmap(counts_, 2 * sizeof(std::atomic<int>));
}

int Occupancy::enter() {
  const int now = ++counts_[0];
  for (int seen = counts_[1]; seen < now && !counts_[1].compare_exchange_weak(seen, now);) {
  }
  return now;
}

void Occupancy::leave() {
  --counts_[0];
}

int Occupancy::most() const {
  return counts_[1];
}

}  // namespace talvo::test
