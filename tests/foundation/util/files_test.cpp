#include "foundation/util/files.h"

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/util/folders.h"
#include "os/file.h"
#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using HelpersTest = Sandbox;

TEST_F(HelpersTest, CreatesTheTalvoFolderInEitherDomain) {
  PathBuffer path;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(getTalvoFolderPath(path, Domain::local), path);
    EXPECT_EQ(path, inTalvoFolder());
  }
  EXPECT_EQ(modeOf(path), 0755);
  ASSERT_EQ(getTalvoFolderPath(path, Domain::user), path);
  EXPECT_EQ(path, inOwnHome("/Library/Application Support/Talvo"));

  EXPECT_EQ(makeFolder(path), 0);
  EXPECT_EQ(makeFolder(at("/no/parent").c_str()), -1);
}

TEST_F(HelpersTest, APathThatDoesNotFitIsAFailure) {
  char small[5] = "####";
  EXPECT_EQ(getTmpFolderPath(small, 4), nullptr);
  EXPECT_STREQ(small, "####");
  EXPECT_STREQ(getTmpFolderPath(small, 5), "/tmp");

  std::string deep = root();
  while (deep.size() < 1012) deep += "/d";
  ::setenv("TALVO_ROOT", deep.c_str(), 1);
  PathBuffer path;
  EXPECT_NE(getAppSupportFolderPath(path, Domain::local), nullptr);
  EXPECT_EQ(getTalvoFolderPath(path, Domain::local), nullptr);
}

TEST_F(HelpersTest, FindsTheFoldersAroundTheHost) {
  const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path();
  PathBuffer own;
  EXPECT_STREQ(getOwnLibraryFolderPath(own), folder.c_str());
  std::string resources;
  EXPECT_EQ(getResourceFolderPath(resources), 0);
  EXPECT_EQ(resources, folder.string() + "/../");
}

TEST_F(HelpersTest, TheLogsFolderIsTheConsoleUsers) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string home = logInAtConsole();
  std::string logs;
  EXPECT_EQ(getConsoleUserLogsPath(logs), 1);
  EXPECT_EQ(logs, home + "/Library/Logs/");
  EXPECT_EQ(ownerOf(home + "/Library"), kUnprivilegedUser);
  EXPECT_FALSE(exists(logs));
}

TEST_F(HelpersTest, ReadsAWholeFileOrNothing) {
  char* contents = nullptr;
  for (const std::string text : {"", "some text"}) {
    writeFile(at("/file"), text);
    EXPECT_EQ(readFileContents(&contents, at("/file").c_str()), text.size());
    EXPECT_EQ(contents, text);
    std::free(contents);
  }
  makeFifo(at("/fifo"));
  for (const std::string& path : {at("/fifo"), at("/missing"), root(), std::string()}) {
    EXPECT_EQ(readFileContents(&contents, path.c_str()), -1) << path;
    EXPECT_EQ(contents, nullptr);
  }

  EXPECT_EQ(readFileContents(&contents, at("/file").c_str(), 9), 9);
  std::free(contents);
  EXPECT_EQ(readFileContents(&contents, at("/file").c_str(), 8), -1);
  EXPECT_EQ(contents, nullptr);
}

TEST_F(HelpersTest, DoesNotTakeTheLowBitsOfALargeSizeForTheWholeFile) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer cannot run under a limit of the address space";
#endif
  writeFile(at("/large"), "12345");
  std::filesystem::resize_file(at("/large"), (std::uintmax_t{1} << 32) + 5);
  ChildProcess reader([&] {
    const rlimit limit{.rlim_cur = 1 << 30, .rlim_max = 1 << 30};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
    char* contents = nullptr;
    EXPECT_EQ(readFileContents(&contents, at("/large").c_str()), -1);
  });
  EXPECT_TRUE(reader.succeeded());
}

TEST_F(HelpersTest, ReadsLinesWithAnyEnding) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"ab\r\ncd\rx", {"ab", "cd", "x"}},
      {"a\n\nabcdef\nb\n", {"a", "", "abc", "b"}},
      {"a\n\r", {"a"}},
  };
  for (const auto& [text, expected] : cases) {
    writeFile(at("/lines"), text);
    const os::Stream stream(openFileStream(at("/lines").c_str(), "r"));
    std::vector<std::string> lines;
    char line[4];
    for (int length = 0; (length = readLine(stream.get(), line, sizeof line)) >= 0;) {
      lines.emplace_back(line);
      EXPECT_EQ(lines.back().size(), length);
    }
    EXPECT_EQ(lines, expected);
  }
}

}  // namespace
}  // namespace talvo::test
