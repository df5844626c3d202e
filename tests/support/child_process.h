// Second processes, and processes of another user.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace talvo::test {

// The user "nobody" and its group.
inline constexpr uid_t kUnprivilegedUser = 65534;
inline constexpr gid_t kUnprivilegedGroup = 65534;

// Runs a function in a forked process, where EXPECT and ASSERT work as usual. The process ends
// without running destructors of statics. One that is still running is killed with this object.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<void()>& body);
  ChildProcess(ChildProcess&& other) noexcept;
  ~ChildProcess();

  pid_t id() const { return id_; }

  // Waits for the end. True when the function returned and none of its checks failed.
  [[nodiscard]] testing::AssertionResult succeeded();

  // Sends SIGKILL and waits for the end.
  void kill();

  // Waits for the end. True when SIGKILL ended the process.
  [[nodiscard]] bool wasKilled();

 private:
  pid_t id_ = 0;
};

// Makes the calling process, a forked one, die by SIGKILL in the middle of a commit, as a host that
// is killed there: once SQLite has written and synchronised the journal and written the changed
// pages into the database file, and before it synchronises the database and finalises the journal.
// Only databases that SQLite opens after the first call are watched; the process dies in the first
// commit that follows a call of arm().
class CommitKiller {
 public:
  CommitKiller();
  void arm();
};

// Runs the function in `count` processes that start together, with the numbers from 0.
[[nodiscard]] testing::AssertionResult inProcesses(int count, const std::function<void(int)>& body);

// Runs the function in a process that is not root: as kUnprivilegedUser, or as the user who runs
// the tests when that is not root.
[[nodiscard]] testing::AssertionResult asUnprivileged(const std::function<void()>& body);

// Stops threads or forked processes until one of them opens it. Make it before the fork.
class Gate {
 public:
  Gate();
  ~Gate();

  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  void open();
  bool isOpen() const;
  // Fails the test, and goes on, when nobody opens the gate within a minute.
  void wait() const;
  // Whether somebody opens it within the time, without failing the test.
  bool opensWithin(std::chrono::milliseconds time) const;

 private:
  int pipe_[2] = {-1, -1};
};

// How many of the processes forked after its making are inside a section at once, and the most
// that ever were.
class Occupancy {
 public:
  Occupancy();
  ~Occupancy();

  Occupancy(const Occupancy&) = delete;
  Occupancy& operator=(const Occupancy&) = delete;

  // Answers how many are inside with the caller.
  int enter();
  void leave();
  int most() const;

 private:
  std::atomic<int>* counts_;  // Inside now, and the most; shared with forked processes.
};

}  // namespace talvo::test

#define TALVO_SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root"
