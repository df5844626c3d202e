// Another user who may put things beside a database can change a journal's name between the open
// that finds the file and the look at what it found.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "tests/productdb/fixture.h"

namespace talvo::test {
namespace {

// Run once, right after the next open of a journal by name.
std::function<void()> afterNextJournalOpen;

}  // namespace
}  // namespace talvo::test

// The library opens journals with the C library's open, and this one stands in for it in the test
// program, so that the name can change at the worst moment.
extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const auto mode = va_arg(arguments, unsigned int);
  va_end(arguments);
  static const auto system =
      reinterpret_cast<int (*)(const char*, int, ...)>(::dlsym(RTLD_NEXT, "open"));
  const int descriptor = system(path, flags, mode);
  if (descriptor >= 0 && std::string_view(path).ends_with("-journal") &&
      talvo::test::afterNextJournalOpen) {
    std::exchange(talvo::test::afterNextJournalOpen, nullptr)();
  }
  return descriptor;
}

namespace talvo::test {
namespace {

class JournalNameTest : public Sandbox {
 protected:
  JournalNameTest() { makeFolders(at("/var/lib")); }
};

// Where the second name is gone by the look, the file has one link, and only its name tells that
// the journal would be written into a file that lies elsewhere.
TEST_F(JournalNameTest, ASecondNameTakenAwayAfterTheOpenLeavesItsFileUnwritten) {
  TALVO_SKIP_UNLESS_ROOT();
  TarnSession* session = nullptr;
  ASSERT_EQ(pcdOpenCacheSession(&session, false), tarnOK);
  ASSERT_EQ(pcdCloseSession(session), tarnOK);
  const std::string journal = inTalvoFolder("/Talvo PCD/cache/cache.db-journal");
  const std::string victim = at("/victim");
  constexpr uid_t kAnotherUser = 4242;
  writeFile(victim, "", 0666);
  ASSERT_EQ(::chown(victim.c_str(), kAnotherUser, kAnotherUser), 0);
  EXPECT_TRUE(asUnprivileged([&] { ASSERT_EQ(::link(victim.c_str(), journal.c_str()), 0); }));

  ASSERT_EQ(pcdOpenCacheSession(&session, false), tarnOK);
  afterNextJournalOpen = [&] { std::filesystem::remove(journal); };
  EXPECT_NE(pcdSetDomainData(session, 1, "sub", "key", "value"), tarnOK);
  EXPECT_EQ(afterNextJournalOpen, nullptr);
  EXPECT_EQ(std::filesystem::file_size(victim), 0);
  EXPECT_EQ(std::filesystem::hard_link_count(victim), 1);
  // Once the name is gone, a journal of the host's own is made.
  EXPECT_EQ(pcdSetDomainData(session, 1, "sub", "key", "value"), tarnOK);
  EXPECT_EQ(pcdCloseSession(session), tarnOK);
  EXPECT_EQ(std::filesystem::file_size(victim), 0);
  EXPECT_FALSE(exists(journal));
}

}  // namespace
}  // namespace talvo::test
