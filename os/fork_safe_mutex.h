#pragma once

#include <atomic>
#include <cstdint>

#include "os/thread.h"

namespace talvo::os {

// A mutex that a forked child finds free, since the thread that held it does not exist there. With
// std::mutex, a child forked while another thread logs would hang in its first record, or in exit.
class ForkSafeMutex {
 public:
  void lock() {
    const std::int32_t self = processId();
    while (holder_.exchange(self) == self) holder_.wait(self);
  }

  void unlock() {
    holder_ = kNobody;
    holder_.notify_one();
  }

 private:
  static constexpr std::int32_t kNobody = 0;

  std::atomic<std::int32_t> holder_ = kNobody;  // A process.
};

}  // namespace talvo::os
