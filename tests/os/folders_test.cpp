/*
 * Checks what the program learns about its machine: standard folders, packages, its own path and
 * the system version. The sandbox stands in for the root folder, so the tests make /Applications
 * or /etc/os-release there themselves. The test of the program's path needs a real process and
 * starts a copy of this binary.
 */
#include "os/folders.h"

#include <filesystem>

#include "os/host.h"
#include "os/system.h"
#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using MachineTest = Sandbox;

TEST_F(MachineTest, ALookUpCreatesOnlyWhenAskedTo) {
  EXPECT_EQ(os::findFolder(os::MachineFolder::utilities, os::IfMissing::fail), std::nullopt);
  EXPECT_THAT(namesIn(root()), testing::IsEmpty());
  EXPECT_EQ(os::findFolder(os::MachineFolder::utilities, os::IfMissing::create),
            at("/Applications/Utilities"));
  // Found without creating, because making Utilities above made its parent too.
  EXPECT_EQ(os::findFolder(os::MachineFolder::applications, os::IfMissing::fail),
            at("/Applications"));
}

TEST_F(MachineTest, APackageIsKnownByItsResolvedName) {
  makeFolders(at("/Host.app/Contents"));
  writeFile(at("/file.app"), "");
  // Resolves to /Host.app, a folder with the package ending. Of the two below, one lacks the
  // ending and the other is no folder.
  EXPECT_TRUE(os::isFilePackage(at("/Host.app/Contents/../")));
  EXPECT_FALSE(os::isFilePackage(at("/Host.app/Contents")));
  EXPECT_FALSE(os::isFilePackage(at("/file.app")));
}

TEST_F(MachineTest, AHostKeepsItsPathWhenItsFileIsGone) {
  // A copy of this program runs this test again, and removes itself.
  if (const auto copy = os::environmentValue("TALVO_TEST_COPY")) {
    // From here on Linux adds " (deleted)" to what /proc/self/exe names, which the path must not
    // show.
    std::filesystem::remove(*copy);
    EXPECT_EQ(os::executablePath(), copy);
    return;
  }
  const std::string copy =
      std::filesystem::canonical(TALVO_BINARY_DIR) / ("host" + std::to_string(::getpid()));
  std::filesystem::copy_file("/proc/self/exe", copy);
  ChildProcess host([&] {
    ::setenv("TALVO_TEST_COPY", copy.c_str(), 1);
    ::execl(copy.c_str(), "host", "--gtest_filter=*.AHostKeepsItsPath*", nullptr);
    FAIL() << "the copy did not start";
  });
  EXPECT_TRUE(host.succeeded());
  // False means the copy is already gone, so it did run its branch; a filter that matched no test
  // would have succeeded as well.
  EXPECT_FALSE(std::filesystem::remove(copy));
}

TEST_F(MachineTest, ReadsTheSystemVersion) {
  // Parts are read as numbers and absent ones count as 0, so 22.04 gives 22.4.0. The last key
  // merely ends in VERSION_ID and must not match.
  const std::pair<const char*, const char*> cases[] = {
      {"VERSION_ID=\"12\"\nID=debian\n", "12.0.0"},
      {"NAME=x\nVERSION_ID=22.04\n", "22.4.0"},
      {"VERSION_ID='10.11.6'", "10.11.6"},
      {"IMAGE_VERSION_ID=3\n", "none"},
  };
  for (const auto& [release, expected] : cases) {
    writeFile(at("/etc/os-release"), release);
    const auto version = os::systemVersion();
    EXPECT_EQ(version ? std::to_string(version->major) + '.' + std::to_string(version->minor) +
                            '.' + std::to_string(version->patch)
                      : "none",
              expected);
  }
}

}  // namespace
}  // namespace talvo::test
