/*
 * Checks that a held name stays bound to the folder and file it reached, and follows links only
 * where no other user could have put them. The first test runs a table of folders that differ in
 * owner, group and mode, and tries one link in each. The second moves and swaps files behind a
 * held name and checks which of them its operations touch.
 */
#include "os/held_name.h"

#include <unistd.h>

#include <filesystem>

#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

namespace fs = std::filesystem;
using HeldNameTest = Sandbox;

TEST_F(HeldNameTest, FollowsOnlyLinksThatNoOtherUserCouldHavePlaced) {
  TALVO_SKIP_UNLESS_ROOT();
  writeFile(at("/target/file"), "target");
  struct Case {
    const char* folder;
    mode_t mode;
    bool othersFolder;
    gid_t group;
    bool othersLink;
    bool followed;
  };
  // The same mode can go either way: 0775 is followed with group 0 and refused with the
  // unprivileged group. The last folder is closed itself but lies in another user's, who could
  // swap it, so its link is refused too.
  const Case cases[] = {
      {"/closed", 0755, false, 0, false, true},
      // Made while the folder was theirs, say.
      {"/closed-theirs", 0755, false, 0, true, false},
      {"/ours-by-group", 0775, false, 0, false, true},
      // Root's own link may have been moved in from another user's folder.
      {"/sticky", 01777, false, 0, false, false},
      {"/sticky-closed", 01755, false, 0, false, true},
      {"/sticky-theirs", 01777, false, 0, true, false},
      {"/open", 0777, false, 0, false, false},
      {"/their-group", 0775, false, kUnprivilegedGroup, false, false},
      {"/theirs", 0755, true, 0, false, false},
      {"/theirs/closed", 0755, false, 0, false, false},
  };
  // The order counts: /theirs must exist and have changed owner before /theirs/closed is made in
  // it.
  for (const Case& place : cases) {
    SCOPED_TRACE(place.folder);
    const std::string folder = at(place.folder);
    makeFolders(folder, place.mode);
    ASSERT_EQ(::chown(folder.c_str(), place.othersFolder ? kUnprivilegedUser : 0, place.group), 0);
    fs::create_symlink(at("/target"), folder + "/link");
    if (place.othersLink) {
      // lchown changes the link itself, where chown would give away /target.
      ASSERT_EQ(::lchown((folder + "/link").c_str(), kUnprivilegedUser, kUnprivilegedGroup), 0);
    }

    const auto followed = os::HeldName::reach(folder + "/link", os::Links::follow);
    // noFollow speaks for the last name only; a link on the way is still followed, under the same
    // rule as above.
    const auto onTheWay = os::HeldName::reach(folder + "/link/file", os::Links::noFollow);
    const auto itself = os::HeldName::reach(folder + "/link", os::Links::noFollow);
    ASSERT_TRUE(itself);
    EXPECT_EQ(itself->info()->type, os::FileType::link);
    if (place.followed) {
      ASSERT_TRUE(followed && onTheWay);
      EXPECT_EQ(followed->info()->type, os::FileType::folder);
      EXPECT_EQ(onTheWay->info()->type, os::FileType::regular);
    } else {
      EXPECT_TRUE(followed.status().is(std::errc::too_many_symbolic_link_levels));
      EXPECT_TRUE(onTheWay.status().is(std::errc::too_many_symbolic_link_levels));
      // The link can be held and looked at, but a mode set through it would land on /target, whose
      // mode is checked after the loop.
      EXPECT_TRUE(itself->setMode(0600).is(std::errc::too_many_symbolic_link_levels));
    }
  }
  EXPECT_EQ(modeOf(at("/target")), 0755);
}

TEST_F(HeldNameTest, KeepsToTheFolderItHeldAndTheFileItFound) {
  makeFolders(at("/folder"));
  writeFile(at("/folder/file"), "old");
  const fs::path before = fs::current_path();
  fs::current_path(root());
  const auto held = os::HeldName::reach("folder/../folder/./file", os::Links::noFollow);
  // Back before the held name is used, so nothing below can lean on the relative path still
  // resolving.
  fs::current_path(before);
  ASSERT_TRUE(held);
  const auto found = held->info();
  ASSERT_TRUE(found);

  fs::rename(at("/folder"), at("/moved"));
  makeFolders(at("/folder"));
  // A decoy under the old path: a name looked up afresh would read "new" and change this file.
  writeFile(at("/folder/file"), "new");
  EXPECT_EQ(*held->open(os::File::Access::read)->readAll(), "old");
  EXPECT_TRUE(held->create(os::File::Access::write, 0600).status().is(std::errc::file_exists));
  EXPECT_TRUE(held->setMode(0600));
  EXPECT_EQ(modeOf(at("/moved/file")), 0600);

  // Made while the old file still exists, so the two cannot share an inode number and the identity
  // found earlier cannot match after the rename.
  writeFile(at("/moved/other"), "");
  fs::rename(at("/moved/other"), at("/moved/file"));
  EXPECT_FALSE(held->removeIf(found->identity));
  EXPECT_TRUE(exists(at("/moved/file")));
  EXPECT_TRUE(held->removeIf(os::fileInfo(at("/moved/file"), os::Links::noFollow)->identity));
  EXPECT_FALSE(exists(at("/moved/file")));
  EXPECT_TRUE(exists(at("/folder/file")));
}

}  // namespace
}  // namespace talvo::test
