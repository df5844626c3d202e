#include "os/write_access.h"

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace
}  // namespace talvo::test
