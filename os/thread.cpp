#include "os/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <mutex>

namespace talvo::os {
namespace {

struct Ids {
  std::int32_t thread = 0;
  std::int32_t process = 0;
};

constinit thread_local Ids known;

const Ids& ids() {
  if (known.thread == 0) {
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

void runInForkedChildren(void (*action)()) {
  ::pthread_atfork(nullptr, nullptr, action);
}

}  // namespace talvo::os
