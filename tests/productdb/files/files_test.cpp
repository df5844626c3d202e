#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <filesystem>

#include "tests/productdb/fixture.h"

namespace talvo::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

std::vector<double> reported;

int record(double percentage) {
  reported.push_back(percentage);
  return 0;
}

class ProductFilesTest : public Sandbox {
 protected:
  ProductFilesTest() {
    reported.clear();
    writeFile(source_, content_, 0600);
    std::filesystem::create_symlink(source_, at("/link"));
  }

  const std::string content_ = std::string(40'959, 'x') + '\0';  // Two chunks and a half.
  const std::string source_ = at("/source");
  const std::string copy_ = at("/copy");
};

TEST_F(ProductFilesTest, LooksAtALinkItself) {
  std::filesystem::create_symlink(root(), at("/folder-link"));
  std::filesystem::create_symlink(at("/missing"), at("/dangling"));
  EXPECT_TRUE(tarniFileExists(source_) && tarniDirectoryExists(root()));
  EXPECT_FALSE(tarniFileExists(at("/link")) || tarniDirectoryExists(at("/folder-link")));
  EXPECT_TRUE(tarniPathExists(at("/dangling")));
  EXPECT_FALSE(tarniPathExists(at("/missing")));

  const utimbuf times{.actime = 0, .modtime = 1234};
  ASSERT_EQ(::utime(source_.c_str(), &times), 0);
  EXPECT_EQ(tarniGetFileModTime(source_), 1234);
  EXPECT_GT(tarniGetFileModTime(at("/link")), 1234);
  EXPECT_EQ(tarniGetFileModTime(at("/missing")), 0);
}

TEST_F(ProductFilesTest, ReadsAndOpensUpAFileThroughALink) {
  std::vector<unsigned char> bytes = {1};
  std::vector<char> characters = {'a'};
  EXPECT_FALSE(tarniLoadFileContents(at("/missing"), bytes));
  EXPECT_FALSE(tarniLoadFileContents(root(), bytes));
  EXPECT_THAT(bytes, ElementsAre(1));
  EXPECT_TRUE(tarniLoadFileContents(at("/link"), bytes));
  EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == content_);
  writeFile(copy_, "");
  EXPECT_TRUE(tarniLoadFileContent(copy_, characters));
  EXPECT_THAT(characters, IsEmpty());

  EXPECT_EQ(openFile(at("/missing")), nullptr);
  std::FILE* stream = openFile(at("/link"));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::fgetc(stream), 'x');
  std::fclose(stream);

  EXPECT_EQ(tarniSetDBMod(at("/missing")), -1);
  EXPECT_EQ(tarniSetDBMod(at("/link")), 0);
  EXPECT_EQ(modeOf(source_), 0644);
}

TEST_F(ProductFilesTest, CopiesOverALongerFile) {
  writeFile(copy_, content_ + content_, 0600);
  EXPECT_TRUE(tarniCopyDatabaseFile(source_, copy_));
  EXPECT_TRUE(readFile(copy_) == content_);
  EXPECT_EQ(modeOf(copy_), 0644);
}

TEST_F(ProductFilesTest, ReportsProgressAndCanBeCancelled) {
  EXPECT_EQ(tarniCopyFileWithProgress(source_, copy_, record), 0);
  EXPECT_THAT(reported, ElementsAre(40, 80, 100));
  EXPECT_EQ(tarniCopyFileWithProgress(source_, copy_, [](double) { return 1; }), 2);
  EXPECT_FALSE(exists(copy_));
  EXPECT_EQ(tarniCopyFileWithProgress(source_, copy_, nullptr), 0);
  EXPECT_TRUE(readFile(copy_) == content_);

  writeFile(source_, "");
  EXPECT_EQ(tarniCopyFileWithProgress(source_, copy_, [](double) { return 1; }), 0);
  EXPECT_EQ(readFile(copy_), "");
}

TEST_F(ProductFilesTest, ACopyThatCannotBeginTouchesNothing) {
  std::filesystem::create_hard_link(source_, at("/second-name"));
  makeFifo(at("/fifo"));
  for (const char* other :
       {"/source", "/./source", "/link", "/second-name", "/fifo", "/no/file", ""}) {
    EXPECT_FALSE(tarniCopyDatabaseFile(source_, at(other))) << other;
    EXPECT_FALSE(tarniCopyDatabaseFile(at(other), source_)) << other;
    EXPECT_EQ(tarniCopyFileWithProgress(source_, at(other), record), 1) << other;
    EXPECT_EQ(tarniCopyFileWithProgress(at(other), source_, record), 1) << other;
  }
  EXPECT_TRUE(readFile(source_) == content_);
  EXPECT_EQ(modeOf(source_), 0600);
  EXPECT_THAT(namesIn(root()), ElementsAre("fifo", "link", "second-name", "source"));
}

// A failed copy takes back the room that it took.
TEST_F(ProductFilesTest, AFullDiskFailsTheCopy) {
  TALVO_SKIP_UNLESS_ISOLATED();
  const SmallDisk disk(at("/disk"), 20'480);
  const std::string copy = at("/disk/copy");
  EXPECT_FALSE(tarniCopyDatabaseFile(source_, copy));
  EXPECT_FALSE(exists(copy));
  EXPECT_EQ(tarniCopyFileWithProgress(source_, copy, record), 1);
  EXPECT_THAT(reported, ElementsAre(40, 50));
  EXPECT_FALSE(exists(copy));
}

// A source of 1 TiB that holds 4 KiB, as anybody can make one, copied onto a disk of 1 MiB.
TEST_F(ProductFilesTest, ACopyKeepsTheHolesOfItsSource) {
  TALVO_SKIP_UNLESS_ISOLATED();
  constexpr std::uintmax_t kSize = std::uintmax_t{1} << 40;
  constexpr std::uintmax_t kData = std::uintmax_t{1} << 30;
  writeFile(source_, "");
  {
    std::FILE* file = std::fopen(source_.c_str(), "r+");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(::pwrite(::fileno(file), "data", 4, kData), 4);
    std::fclose(file);
  }
  std::filesystem::resize_file(source_, kSize);
  const SmallDisk disk(at("/disk"));
  const std::string copy = at("/disk/copy");

  const auto expectSameAsSource = [&] {
    EXPECT_EQ(std::filesystem::file_size(copy), kSize);
    std::FILE* file = std::fopen(copy.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char bytes[5] = {};
    EXPECT_EQ(::pread(::fileno(file), bytes, 4, kData), 4);
    EXPECT_STREQ(bytes, "data");
    EXPECT_EQ(::pread(::fileno(file), bytes, 4, 0), 4);
    EXPECT_EQ(bytes[0], '\0');
    std::fclose(file);
  };
  EXPECT_TRUE(tarniCopyDatabaseFile(source_, copy));
  expectSameAsSource();
  std::filesystem::remove(copy);
  EXPECT_EQ(tarniCopyFileWithProgress(source_, copy, record), tarniCopyDone);
  expectSameAsSource();
  EXPECT_FALSE(reported.empty());
}

}  // namespace
}  // namespace talvo::test
