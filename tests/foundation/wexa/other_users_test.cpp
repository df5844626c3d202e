#include <sys/sem.h>

#include <thread>

#include "tests/foundation/wexa/log_fixture.h"
#include "tests/support/lock_waits.h"

namespace talvo::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

constexpr unsigned short kLock = 1;

// What another user can do to a log's lock, which everybody may change.
enum class Hold { setToZero, takeAndStay };

class LogLockOfOtherUsersTest : public LogTest, public testing::WithParamInterface<Hold> {
 protected:
  // Keeps the lock of `set` as another user until `letGo` opens. A lock that was taken comes back
  // as that user's process ends.
  static void keepAsAnotherUser(int set, Gate& holding, const Gate& letGo) {
    EXPECT_TRUE(asUnprivileged([&] {
      sembuf take = {kLock, -1, SEM_UNDO};
      const bool zero = GetParam() == Hold::setToZero;
      ASSERT_EQ(zero ? ::semctl(set, kLock, SETVAL, 0) : ::semop(set, &take, 1), 0);
      holding.open();
      letGo.wait();
      if (zero) {
        EXPECT_EQ(::semctl(set, kLock, SETVAL, 1), 0);
      }
    }));
  }

  ShortLockWaits waits{300ms};
};

TEST_P(LogLockOfOtherUsersTest, CostsOneBoundAndThenNoRecordsOnceItIsFree) {
  OpenLog log(path);
  Gate holding;
  Gate letGo;
  std::jthread other([&] { keepAsAnotherUser(setOf(path), holding, letGo); });
  holding.wait();

  const auto first = timeOf([&] { log.logger.info("dropped"); });
  EXPECT_GE(first, waits.bound());
  EXPECT_LT(first, waits.bound() + kMomentAfterTheBound);
  EXPECT_LT(timeOf([&] { log.logger.info("dropped at once"); }), waits.bound() / 2);
  EXPECT_EQ(readFile(path), "");

  letGo.open();
  other.join();
  log.logger.info("written");
  log.logger.info("and the next");
  EXPECT_THAT(messagesIn(path), ElementsAre("written", "and the next"));
}

INSTANTIATE_TEST_SUITE_P(Ways, LogLockOfOtherUsersTest,
                         testing::Values(Hold::setToZero, Hold::takeAndStay));

}  // namespace
}  // namespace talvo::test
