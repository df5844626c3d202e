#include <filesystem>

#include "tests/productdb/fixture.h"

namespace talvo::test {
namespace {

using ProductFoldersTest = Sandbox;

TEST_F(ProductFoldersTest, FindsKnownFoldersAndCreatesNone) {
  std::string path = "untouched";
  EXPECT_FALSE(tarniDbPath(path));
  EXPECT_EQ(path, "untouched");
  EXPECT_EQ(tarniGetFolder(tarniFolderApplications), "");

  makeFolders(at("/var/lib"));
  makeFolders(at("/Applications/Utilities"));
  EXPECT_TRUE(tarniDbPath(path));
  EXPECT_EQ(path, inTalvoFolder());
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(tarniGetFolder(tarniFolderApplications), at("/Applications"));
  EXPECT_EQ(tarniGetFolder(tarniFolderUtilities), at("/Applications/Utilities"));
  EXPECT_EQ(tarniGetFolder(static_cast<tarniKnownForder>(7)), "");
}

TEST_F(ProductFoldersTest, SaysWhyAFolderCannotBeCreated) {
  TALVO_SKIP_UNLESS_ROOT();
  writeFile(at("/file"), "");
  std::filesystem::create_symlink(root(), at("/link"));
  const std::tuple<std::string, tarnResult, tarnResult> cases[] = {
      {"/new", tarnOK, tarnOK},
      {"/a/b/c/", tarnIOError, tarnOK},
      {"/file", tarnIOError, tarnIOError},
      {"/file/below", tarnIOError, tarnIOError},
      {"/link", tarnOK, tarnIOError},
      {'/' + std::string(300, 'n'), tarnBadArgument, tarnBadArgument},
  };
  for (const auto& [name, oneLevel, allLevels] : cases) {
    EXPECT_EQ(tarniCreateDirectory(at(name)), oneLevel) << name;
    EXPECT_EQ(tarniCreatePath(at(name)), allLevels) << name;
  }
  EXPECT_EQ(modeOf(at("/a/b/c")), 0775);
}

TEST_F(ProductFoldersTest, AccessIsNotGivenThroughALink) {
  writeFile(at("/secret"), "secret", 0600);
  makeFolders(at("/shared"));
  std::filesystem::create_symlink(at("/secret"), at("/shared/cache.db"));
  giveToUnprivileged(root());
  const uid_t owner = ownerOf(at("/secret"));

  EXPECT_EQ(tarniSetDbAccess(at("/shared"), "cache.db", true), tarnOK);
  EXPECT_EQ(modeOf(at("/shared")), 01777);
  EXPECT_EQ(ownerOf(at("/shared")), ::geteuid());
  EXPECT_EQ(modeOf(at("/secret")), 0600);
  EXPECT_EQ(ownerOf(at("/secret")), owner);
  EXPECT_EQ(ownerOf(at("/shared/cache.db")), owner);
}

TEST_F(ProductFoldersTest, AppendsEverythingButFoldersAndFollowsNoLink) {
  writeFile(at("/file"), "");
  writeFile(at("/a/b/.deep"), "");
  makeFolders(at("/empty"));
  std::filesystem::create_symlink(root(), at("/loop"));

  std::vector<std::string> files = {"earlier"};
  EXPECT_TRUE(tarniFolderGetFiles(at("/missing"), files, false));
  EXPECT_TRUE(tarniFolderGetFiles(at("/"), files, false));
  EXPECT_THAT(files, testing::UnorderedElementsAre("earlier", at("//file"), at("//a/b/.deep"),
                                                   at("//loop")));
}

}  // namespace
}  // namespace talvo::test
