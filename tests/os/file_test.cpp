/*
 * Checks how files are opened, overwritten and replaced, against real files in a sandbox. Each
 * test lays out its files first, acts through os::File, os::FileReplacement or the free functions
 * of os, and then looks at content, mode or names. Refusals are checked together with what they
 * must leave behind: no file created and no old content lost.
 */
#include "os/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "os/file_replacement.h"
#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using os::File;
using testing::ElementsAre;
using FileTest = Sandbox;

TEST_F(FileTest, OpensNothingButARegularFile) {
  writeFile(at("/secret"), "secret");
  std::filesystem::create_symlink(at("/secret"), at("/link"));
  std::filesystem::create_symlink(at("/missing"), at("/dangling"));
  makeFifo(at("/fifo"));
  makeFolders(at("/folder"));

  for (const char* name : {"/link", "/dangling", "/fifo", "/folder"}) {
    for (const auto access : {File::Access::read, File::Access::readWrite, File::Access::append}) {
      EXPECT_FALSE(File::openOrCreate(at(name), access, 0666)) << name;
    }
  }
  // A creating open that followed the dangling link would have made its target.
  EXPECT_FALSE(exists(at("/missing")));
  EXPECT_EQ(*os::readFile(at("/link"), os::Links::follow), "secret");
  // No process writes to the fifo, so a plain blocking open for reading would hang here instead of
  // failing.
  EXPECT_FALSE(os::readFile(at("/fifo"), os::Links::follow));
}

TEST_F(FileTest, OnlyANewFileGetsTheModeWhateverTheUmask) {
  writeFile(at("/old"), "kept", 0600);
  // Left to itself, this umask would cut 0666 to 0600 and 0775 to 0700. It belongs to the whole
  // process, so it is put back before the ASSERT that can leave the test.
  const mode_t mask = ::umask(077);
  const auto made = File::openOrCreate(at("/new"), File::Access::write, 0666);
  const auto found = File::openOrCreate(at("/old"), File::Access::write, 0666);
  EXPECT_TRUE(os::makeFolders(at("/a/b"), 0775));
  ::umask(mask);

  ASSERT_TRUE(made && found);
  EXPECT_EQ(modeOf(at("/new")), 0666);
  EXPECT_EQ(modeOf(at("/old")), 0600);
  EXPECT_EQ(modeOf(at("/a")), 0775);
  EXPECT_EQ(readFile(at("/old")), "kept");
  EXPECT_EQ(::fcntl(made->descriptor(), F_GETFD), FD_CLOEXEC);
}

TEST_F(FileTest, NoticesThatItsNameWentToAnotherFile) {
  writeFile(at("/file"), "first");
  const auto file = File::open(at("/file"), File::Access::read);
  EXPECT_TRUE(file->isStillAt(at("/file")));
  std::filesystem::remove(at("/file"));
  // The open file keeps the removed one's inode in use, so the new file cannot get the same number
  // and pass for it.
  writeFile(at("/file"), "second");
  EXPECT_FALSE(file->isStillAt(at("/file")));
}

TEST_F(FileTest, OverwritingFillsWhatIsLeftOfTheOldContent) {
  writeFile(at("/file"), "0123456789");
  // Three bytes are written over ten, and the fill takes the other seven: the length stays 10.
  EXPECT_TRUE(File::open(at("/file"), File::Access::write)->overwrite("abc", '.'));
  EXPECT_EQ(readFile(at("/file")), "abc.......");
}

TEST_F(FileTest, AFullDiskLeavesTheOldContent) {
  TALVO_SKIP_UNLESS_ISOLATED();
  SmallDisk disk(at("/disk"));
  const std::string path = at("/disk/file");
  const std::string large(100'000, 'n');
  writeFile(path, "old");
  disk.fill();

  EXPECT_FALSE(File::open(path, File::Access::write)->overwrite(large, ' '));
  // The replacement dies uncommitted at the end of this statement, and its temporary file must go
  // with it, as the names below show.
  EXPECT_FALSE(os::FileReplacement::begin(path, 0644)->file().write(large));
  EXPECT_EQ(readFile(path), "old");
  EXPECT_THAT(namesIn(at("/disk")), ElementsAre("ballast", "file"));
}

TEST_F(FileTest, AReplacementShowsOnlyOnceItIsCommitted) {
  writeFile(at("/file"), "old");
  auto replacement = os::FileReplacement::begin(at("/file"), 0640);
  ASSERT_TRUE(replacement->file().write("new"));
  EXPECT_EQ(readFile(at("/file")), "old");
  EXPECT_TRUE(os::FileReplacement::isTemporaryName(namesIn(root()).front()));

  ASSERT_TRUE(replacement->commit());
  EXPECT_EQ(readFile(at("/file")), "new");
  EXPECT_EQ(modeOf(at("/file")), 0640);
  EXPECT_THAT(namesIn(root()), ElementsAre("file"));
}

}  // namespace
}  // namespace talvo::test
