#include "os/write_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using WriteAccessTest = Sandbox;

// Debian's group 0 has no member but root, and the unprivileged user's own group is its own.
TEST_F(WriteAccessTest, CountsEveryWayInForAnotherUser) {
  TALVO_SKIP_UNLESS_ROOT();
  struct Case {
    const char* name;
    mode_t mode;
    gid_t group;
    int listedPermissions;  // For the unprivileged user through an access list; -1 for none.
    bool othersMayWrite;
  };
  const Case cases[] = {
      {"closed", 0755, 0, -1, false},
      {"root's group", 0775, 0, -1, false},
      {"open", 0757, 0, -1, true},
      {"another user's group", 0775, kUnprivilegedGroup, -1, true},
      {"another user's group, read only", 0755, kUnprivilegedGroup, -1, false},
      {"listed writer", 0755, 0, 7, true},
      {"listed reader", 0755, 0, 5, false},
  };
  for (const Case& place : cases) {
    SCOPED_TRACE(place.name);
    const std::string path = at(std::string("/") + place.name);
    makeFolders(path, place.mode);
    ASSERT_EQ(::chown(path.c_str(), 0, place.group), 0);
    if (place.listedPermissions >= 0) {
      grantThroughAccessList(path, kUnprivilegedUser,
                             static_cast<unsigned>(place.listedPermissions));
    }

    EXPECT_EQ(os::othersMayWriteAt(path.c_str(), os::Links::noFollow), place.othersMayWrite);
    // As the walk asks, through a descriptor that is only a path.
    const int held = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct stat record {};
    ASSERT_EQ(::fstat(held, &record), 0);
    EXPECT_EQ(os::othersMayWrite(record, held), place.othersMayWrite);
    ::close(held);
  }
}

// The shadow group file names members and administrators of its own, who may take the group on
// without a password, and a password lets in whoever knows it. Each case sees account files of its
// own, bind-mounted in a process of its own, since the verdicts are kept while those files stay.
TEST_F(WriteAccessTest, CountsWhomTheShadowGroupFileLetsIn) {
  TALVO_SKIP_UNLESS_ROOT();
  if (!exists("/etc/gshadow")) GTEST_SKIP() << "no shadow group file to stand in for";
  constexpr gid_t kPlanted = 4242;
  struct Case {
    const char* name;
    const char* group;
    const char* shadow;
    mode_t shadowMode;
    bool asUnprivileged;
    bool othersMayWrite;
  };
  const Case cases[] = {
      {"nobody in it", "planted:x:4242:", "planted:!::", 0640, false, false},
      {"root alone, in both", "planted:x:4242:root", "planted:!:root:root", 0640, false, false},
      {"a member of the shadow file's", "planted:x:4242:", "planted:!::nobody", 0640, false, true},
      {"an administrator of the shadow file's", "planted:x:4242:", "planted:!:nobody:", 0640, false,
       true},
      {"a password", "planted:x:4242:", "planted:$6$salt$hash::", 0640, false, true},
      {"a password in the group file", "planted:$6$salt$hash:4242:", "", 0640, false, true},
      {"a line that cannot be read", "planted:x:4242:", "planted:!", 0640, false, true},
      // Read as the system reads it, from its first character that is no blank.
      {"a member on a line that begins with blanks", "planted:x:4242:", " \tplanted:!::nobody",
       0640, false, true},
      // Asked by the user who is the group's only member.
      {"a shadow file that may be read", "planted:x:4242:nobody", "planted:!::nobody", 0644, true,
       false},
      {"a shadow file that cannot be read", "planted:x:4242:nobody", "planted:!::nobody", 0600,
       true, true},
  };
  for (const Case& place : cases) {
    SCOPED_TRACE(place.name);
    const std::string path = at(std::string("/") + place.name);
    makeFolders(path, 0775);
    ASSERT_EQ(::chown(path.c_str(), 0, kPlanted), 0);
    ChildProcess asker([&] {
      addAccountLine("/etc/group", place.group, at("/account/group"));
      addAccountLine("/etc/gshadow", place.shadow, at("/account/gshadow"), place.shadowMode);
      const auto ask = [&] {
        EXPECT_EQ(os::othersMayWriteAt(path.c_str(), os::Links::noFollow), place.othersMayWrite);
      };
      if (place.asUnprivileged) {
        EXPECT_TRUE(asUnprivileged(ask));
      } else {
        ask();
      }
    });
    EXPECT_TRUE(asker.succeeded());
  }
}

// Verdicts on groups are kept while the account files stay as they were, and the shadow group file
// is one of them: a member that root names there later counts from the next look on.
TEST_F(WriteAccessTest, AChangeOfTheShadowGroupFileEndsAKeptVerdict) {
  TALVO_SKIP_UNLESS_ROOT();
  if (!exists("/etc/gshadow")) GTEST_SKIP() << "no shadow group file to stand in for";
  const std::string path = at("/planted");
  makeFolders(path, 0775);
  ASSERT_EQ(::chown(path.c_str(), 0, 4242), 0);
  ChildProcess asker([&] {
    addAccountLine("/etc/group", "planted:x:4242:", at("/account/group"));
    addAccountLine("/etc/gshadow", "planted:!::", at("/account/gshadow"), 0640);
    // As the walk asks, so that the verdict is kept.
    const auto othersMayWrite = [&] {
      const int held = ::open(path.c_str(), O_PATH | O_CLOEXEC);
      struct stat record {};
      const bool answer =
          held >= 0 && ::fstat(held, &record) == 0 && os::othersMayWrite(record, held);
      if (held >= 0) ::close(held);
      return answer;
    };
    EXPECT_FALSE(othersMayWrite());
    // A new file in the place of the old, as the tools that edit it leave it.
    addAccountLine("/etc/gshadow", "planted:!::nobody", at("/account/gshadow-later"), 0640);
    // The account files are looked at again once a second has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_TRUE(othersMayWrite());
  });
  EXPECT_TRUE(asker.succeeded());
}

}  // namespace
}  // namespace talvo::test
