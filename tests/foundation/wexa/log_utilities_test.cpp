/*
 * Checks the path, copy and user-folder helpers that the log target builds on. Path edits run from
 * a table in which `with` and `inPlace` bring functions of different shapes to one form, string in
 * and string out with a success flag. The remaining tests use real files, links, fifos and a
 * console user in the sandbox.
 */
#include <functional>
#include <optional>

#include "tests/foundation/wexa/log_fixture.h"

namespace talvo::test {
namespace {

using LogUtilitiesTest = LogTest;
using Edit = std::function<bool(std::string&)>;

// Binds the second argument now and leaves the path to be given by the table loop.
Edit with(bool (*edit)(std::string&, const std::string&), const char* argument) {
  return [=](std::string& path) { return edit(path, argument); };
}

// Input and output are the same string, so a getter that clears its output before reading the
// input fails here.
Edit inPlace(bool (*get)(const std::string&, std::string&)) {
  return [=](std::string& path) { return get(path, path); };
}

TEST(LogPathsTest, EditsPathsOrLeavesThemAlone) {
  // An empty `expected` means that the edit must return false and leave the path as it was.
  // getFileExtension takes what follows the last dot even across a slash, so `/a.b/c` gives `b/c`,
  // while removeFileExtension leaves that path whole.
  const struct {
    Edit edit;
    std::string path;
    std::optional<std::string> expected;
  } cases[] = {
      {with(wexa::appendPath, "/b/"), "/a/", "/a/b"},
      {with(wexa::appendPath, "b"), "/", "/b"},
      {with(wexa::appendPath, "b"), "", "b"},
      {wexa::removeLastPathComponent, "/a/b/", "/a"},
      {wexa::removeLastPathComponent, "/a", "/"},
      {wexa::removeLastPathComponent, "a", ""},
      {wexa::removeFileExtension, "/a/b.c.d", "/a/b.c"},
      {wexa::removeFileExtension, "/a.b/c", "/a.b/c"},
      {wexa::removeFileExtension, "/a/.b", "/a/.b"},
      {wexa::removeFileExtension, "/a/..", "/a/.."},
      {with(wexa::addFileExtension, "c"), "/a.b/", "/a.b.c"},
      {with(wexa::addFileExtension, "c"), "/", {}},
      {with(wexa::changeFileExtension, "trace"), "/a/WEXA.log", "/a/WEXA.trace"},
      {with(wexa::changeFileExtension, "x/y"), "/a/WEXA.log", {}},
      {inPlace(wexa::getFileExtension), "/a.b/c", "b/c"},
      {inPlace(wexa::getFileExtension), "/a/b", {}},
      {inPlace(wexa::getFilePathBaseName), "/a/b/", "b"},
      {inPlace(wexa::getFilePathBaseName), "", {}},
      {wexa::isFileName, "a.log", "a.log"},
      {wexa::isFileName, "a/", {}},
  };
  for (const auto& [edit, path, expected] : cases) {
    std::string edited = path;
    EXPECT_EQ(edit(edited), expected.has_value()) << path;
    EXPECT_EQ(edited, expected.value_or(path)) << path;
  }

  // The dot belongs to the folder, so the time goes to the very end and not before `.b`.
  std::string withoutExtension = "/a.b/c";
  EXPECT_TRUE(wexa::appendTimeStampToFile(withoutExtension));
  EXPECT_THAT(withoutExtension, testing::MatchesRegex("/a.b/c [-0-9]{10} [-0-9]{8}"));
}

TEST_F(LogUtilitiesTest, CopiesWholeFilesOverWhateverWasThere) {
  // 8192 and 1 each follow a longer copy, so bytes left from it would show. The letters differ as
  // well: a, d, c and b for the four sizes in turn.
  for (const std::size_t size : {0, 8193, 8192, 1}) {
    const std::string content(size, static_cast<char>('a' + size % 7));
    writeFile(path, content);
    EXPECT_TRUE(wexa::copyContentOfFileToFile(path, at("/copy")));
    EXPECT_EQ(readFile(at("/copy")), content);
  }
}

TEST_F(LogUtilitiesTest, CopiesNothingThroughLinksAndFifosOrOntoItself) {
  writeFile(path, "log");
  writeFile(at("/victim"), "victim");
  std::filesystem::create_symlink(at("/victim"), at("/link"));
  makeFifo(at("/fifo"));
  // The last one is the source itself in another spelling; emptying the destination first would
  // lose the log.
  for (const std::string& to : {at("/link"), at("/fifo"), folder + "/./test.log"}) {
    EXPECT_FALSE(wexa::copyContentOfFileToFile(path, to)) << to;
  }
  for (const std::string& from : {at("/link"), at("/fifo"), at("/missing")}) {
    // A bad source must be noticed before the destination is emptied, or `path` would lose its
    // text.
    EXPECT_FALSE(wexa::copyContentOfFileToFile(from, path)) << from;
  }
  EXPECT_EQ(readFile(path), "log");
  EXPECT_EQ(readFile(at("/victim")), "victim");
}

TEST_F(LogUtilitiesTest, FindsTheConsoleUsersHomeOnlyForThoseWhoMayActForThatUser) {
  TALVO_SKIP_UNLESS_ROOT();
  const std::string home = logInAtConsole();
  std::string found;
  // getUserFolderPath gives the home of the process's own user, getUserFolder that of the console
  // user.
  EXPECT_TRUE(wexa::getUserFolderPath(found));
  EXPECT_EQ(found, inOwnHome());
  EXPECT_TRUE(wexa::getUserFolder(found));
  EXPECT_EQ(found, home);
  EXPECT_TRUE(wexa::createDirectoryPath(home + "/a/b"));
  EXPECT_EQ(ownerOf(home + "/a"), kUnprivilegedUser);

  ASSERT_EQ(::chown(at("/dev/console").c_str(), 0, 0), 0);
  EXPECT_TRUE(asUnprivileged([&] {
    EXPECT_FALSE(wexa::getUserFolder(found));
    EXPECT_FALSE(wexa::getTempPath(found));
    // Failed calls must leave the output alone, so it still holds the home found earlier.
    EXPECT_EQ(found, home);
  }));
}

}  // namespace
}  // namespace talvo::test
