/*
 * Checks that os::startThread reports a thread it cannot start by returning false, and that a
 * running thread keeps SIGPIPE and an escaping exception from ending the process.
 */
#include "os/worker_thread.h"

#include <csignal>
#include <future>
#include <memory>

#include "tests/support/no_threads.h"
#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

TEST(WorkerThreadTest, FreesAFunctionThatItCannotStart) {
  EXPECT_FALSE(os::startThread(nullptr));

  const auto captured = std::make_shared<int>();
  const NoThreads noThreads;
  EXPECT_FALSE(os::startThread([captured] {}));
  // A count of one means the lambda's copy of the pointer is gone, so the failed start kept
  // nothing.
  EXPECT_EQ(captured.use_count(), 1);
}

TEST(WorkerThreadTest, KeepsBrokenPipesAndExceptionsFromTheHost) {
  ASSERT_NE(std::signal(SIGPIPE, SIG_DFL), SIG_ERR);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);

  std::promise<int> error;
  std::future<int> seen = error.get_future();
  // Answers only when the thread has got past the exception and destroys its function.
  std::shared_ptr<int> number(new int, [error = std::move(error)](const int* value) mutable {
    error.set_value(*value);
    delete value;
  });
  ASSERT_TRUE(os::startThread([&ends, number = std::move(number)] {
    *number = ::write(ends[1], "", 1) == -1 ? errno : 0;
    throw 1;
  }));
  EXPECT_EQ(seen.get(), EPIPE);
  ::close(ends[1]);

  // Starting a thread must leave the caller's own signal mask as it was; a null set only reads it.
  sigset_t own;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &own);
  EXPECT_FALSE(::sigismember(&own, SIGPIPE));
}

}  // namespace
}  // namespace talvo::test
