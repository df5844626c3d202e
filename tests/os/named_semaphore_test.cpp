#include "os/named_semaphore.h"

#include <csignal>
#include <thread>

#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using namespace std::chrono_literals;

class NamedSemaphoreTest : public Sandbox {
 protected:
  ~NamedSemaphoreTest() override { semaphore->unlink(); }

  const std::string name = "TalvoTest" + std::to_string(::getpid());
  os::Result<os::NamedSemaphore> semaphore = os::NamedSemaphore::open('/' + name, 0777);
};

TEST_F(NamedSemaphoreTest, ExcludesOtherProcessesAndUsers) {
  EXPECT_EQ(modeOf("/dev/shm/sem." + name), 0777);
  writeFile(at("/count"), "");
  EXPECT_TRUE(inProcesses(4, [&](int) {
    auto own = os::NamedSemaphore::open('/' + name, 0777);
    for (int i = 0; i < 50; ++i) {
      const os::SemaphoreGuard guard(&*own, 1h);
      writeFile(at("/count"), readFile(at("/count")) + 'x');
    }
  }));
  EXPECT_EQ(readFile(at("/count")).size(), 200);
}

TEST_F(NamedSemaphoreTest, AnEmptyFileUnderTheNameIsRefused) {
  semaphore->unlink();
  writeFile("/dev/shm/sem." + name, "");
  EXPECT_FALSE(os::NamedSemaphore::open('/' + name, 0777));
}

TEST_F(NamedSemaphoreTest, IsTakenOverFromAHolderThatDied) {
  ASSERT_TRUE(ChildProcess([&] { semaphore->acquire(1h); }).succeeded());
  semaphore->acquire(20ms);

  // The takeover leaves one holder, not two, and a signal is no reason for another.
  const auto former = std::signal(SIGUSR1, [](int) {});
  Gate passed;
  std::jthread waiter([&] {
    const os::SemaphoreGuard guard(&*semaphore, 1h);
    passed.open();
  });
  for (int signals = 0; signals < 5; ++signals) {
    ::pthread_kill(waiter.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(passed.isOpen());
  semaphore->release();
  waiter.join();
  std::signal(SIGUSR1, former);
}

}  // namespace
}  // namespace talvo::test
