#include "analytics/platform/platform_info.h"

#include <cstdlib>
#include <tuple>

#include "analytics/platform/paths.h"
#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using namespace qrm::analytics;

using PlatformTest = Sandbox;

TEST_F(PlatformTest, TellsTheTimeInUtcWhateverTheZone) {
  ::setenv("TZ", "EAST-9", 1);
  ::tzset();
  const std::time_t before = std::time(nullptr);
  std::string text;
  ASSERT_TRUE(currentIsoTime(text));
  std::tm told{};
  ASSERT_STREQ(::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &told), ".000Z");
  EXPECT_EQ(text.size(), 24);
  EXPECT_GE(::timegm(&told), before);
  EXPECT_LE(::timegm(&told), std::time(nullptr));
}

TEST_F(PlatformTest, DescribesTheMachineAndTheHost) {
  OSVersion version;
  EXPECT_FALSE(getOSVersion(version));
  writeFile(at("/etc/os-release"), "VERSION_ID=\"10.11\"\n");
  ASSERT_TRUE(getOSVersion(version));
  std::string text;
  formatOSVersion(version, text);
  EXPECT_EQ(text, "Mac OS 10.11.0");

  int bits = 0;
  EXPECT_TRUE(getBitness(bits));
  EXPECT_EQ(bits, 64);
  EXPECT_TRUE(getExecutablePath(text));
  EXPECT_THAT(text, testing::EndsWith("/platform_test"));
}

TEST_F(PlatformTest, SplitsPaths) {
  const std::tuple<std::string, const char*, const char*> cases[] = {
      {"/a/b", "/a", "b"}, {"/a/b/", "/a", ""}, {"a", "", "a"}, {"./a", ".", "a"}, {"/", "/", ""}};
  for (const auto& [path, parent, last] : cases) {
    std::string text = path;
    parentDirectory(text);
    EXPECT_EQ(text, parent) << path;
    lastPathComponent(path, text);
    EXPECT_EQ(text, last) << path;
  }
  EXPECT_TRUE(fileExists(""));
  EXPECT_FALSE(fileExists(at("/missing")));
}

TEST_F(PlatformTest, FindsTheFoldersOfTheConsoleUserOrElseItsOwn) {
  std::string folder;
  EXPECT_TRUE(getUserAppSupportFolder(folder));
  EXPECT_EQ(folder, inOwnHome("/Library/Application Support"));

  TALVO_SKIP_UNLESS_ROOT();
  const std::string home = logInAtConsole();
  EXPECT_TRUE(getUserAppSupportFolder(folder));
  EXPECT_EQ(folder, home + "/Library/Application Support");
  EXPECT_EQ(getUserLogsFolder(folder), 0);
  EXPECT_EQ(folder, home + "/Library/Logs/");
}

}  // namespace
}  // namespace talvo::test
