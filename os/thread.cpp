/*
 * Keeps the thread and process numbers per thread, cleared in a forked child by a handler, and
 * judges a process's end by a null signal first and its /proc record second.
 */
#include "os/thread.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>

#include "os/posix.h"

namespace talvo::os {
namespace {

struct Ids {
  std::int32_t thread = 0;
  std::int32_t process = 0;
};

constinit thread_local Ids known;

const Ids& ids() {
  if (known.thread == 0) {
    // The handler is in place before any number is stored, so a child cannot keep its parent's. It
    // runs on the child's one thread, whose copy is the only one to clear.
    static std::once_flag watchingForks;
    std::call_once(watchingForks, runInForkedChildren, [] { known = {}; });
    known = {::gettid(), ::getpid()};
  }
  return known;
}

}  // namespace

std::int32_t threadId() {
  return ids().thread;
}

std::int32_t processId() {
  return ids().process;
}

bool hasEnded(std::int32_t process) {
  if (process <= 0) return false;  // The number of a process that this one cannot see.
  if (::kill(process, 0) == -1 && errno == ESRCH) return true;
  // It exists, but it may be a zombie: its state follows the last ")" of its record.
  const std::string path = "/proc/" + std::to_string(process) + "/stat";
  const int file = uninterrupted([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  // Without a readable record the process counts as still at work.
  if (file == -1) return false;
  std::array<char, 512> record{};
  const auto length = uninterrupted([&] { return ::read(file, record.data(), record.size()); });
  ::close(file);
  if (length <= 0) return false;
  const std::string_view text(record.data(), static_cast<std::size_t>(length));
  const auto end = text.rfind(')');
  // In "7 (a) Z" the bracket is at 4 and the state at 6, so a record cut before that answers
  // false.
  if (end == std::string_view::npos || end + 2 >= text.size()) return false;
  const char state = text[end + 2];
  return state == 'Z' || state == 'X';
}

void runInForkedChildren(void (*action)()) {
  ::pthread_atfork(nullptr, nullptr, action);
}

}  // namespace talvo::os
