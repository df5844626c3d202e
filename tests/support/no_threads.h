#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

namespace talvo::test {

// While it lives, the system refuses to start a thread: no stack of the default size can be had.
class NoThreads {
 public:
  NoThreads() {
    ::pthread_getattr_default_np(&former_);
    pthread_attr_t impossible;
    ::pthread_attr_init(&impossible);
    ::pthread_attr_setstacksize(&impossible, std::size_t{1} << 60);
    EXPECT_EQ(::pthread_setattr_default_np(&impossible), 0);
    ::pthread_attr_destroy(&impossible);
  }
  ~NoThreads() {
    ::pthread_setattr_default_np(&former_);
    ::pthread_attr_destroy(&former_);
  }

  NoThreads(const NoThreads&) = delete;
  NoThreads& operator=(const NoThreads&) = delete;

 private:
  pthread_attr_t former_{};
};

}  // namespace talvo::test
