#include "os/user.h"

#include <grp.h>
#include <sys/prctl.h>

#include <thread>

#include "os/file.h"
#include "os/folders.h"
#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using UserTest = Sandbox;

TEST_F(UserTest, ServesTheConsoleUserOnlyWhereItMayActForThem) {
  TALVO_SKIP_UNLESS_ROOT();
  EXPECT_EQ(os::servedUser()->id, 0);

  const std::string home = logInAtConsole();
  EXPECT_EQ(os::servedUser()->home, home);
  EXPECT_TRUE(os::consoleUserOwning(home + "/Library"));
  EXPECT_FALSE(os::consoleUserOwning(home + "2/Library"));

  ASSERT_EQ(::chown(at("/dev/console").c_str(), 0, 0), 0);
  EXPECT_TRUE(asUnprivileged([] { EXPECT_EQ(os::servedUser()->id, kUnprivilegedUser); }));
}

TEST_F(UserTest, RootWorksInAHomeWithTheUsersRights) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string home = logInAtConsole();
  const gid_t rootGroup = 0;
  ASSERT_EQ(::setgroups(1, &rootGroup), 0);
  writeFile(at("/for-the-root-group"), "", 0660);

  EXPECT_TRUE(
      os::findFolder(os::UserFolder::applicationSupport, os::consoleUser(), os::IfMissing::create));
  EXPECT_EQ(ownerOf(home + "/Library"), kUnprivilegedUser);
  EXPECT_EQ(groupOf(home + "/Library/Application Support"), kUnprivilegedGroup);
  {
    const os::UserRights rights(os::consoleUser());
    EXPECT_FALSE(os::isReadable(at("/for-the-root-group")));
    EXPECT_FALSE(os::readFile(at("/for-the-root-group"), os::Links::follow));
  }
  EXPECT_TRUE(os::isWritable(at("/for-the-root-group")));
}

TEST_F(UserTest, ThreadsThatActForTheUserLeaveTheHostAsItWas) {
  TALVO_SKIP_UNLESS_ROOT();
  logInAtConsole();
  const auto user = os::consoleUser();
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        for (int round = 0; round < 500; ++round) EXPECT_TRUE(os::UserRights(user).held());
      });
    }
    for (int round = 0; round < 200; ++round) {
      writeFile(at("/host"), "");
      ASSERT_EQ(::geteuid(), 0);
    }
  }
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 1);
}

}  // namespace
}  // namespace talvo::test
