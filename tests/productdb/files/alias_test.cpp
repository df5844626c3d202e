#include <filesystem>
#include <optional>

#include "tests/productdb/fixture.h"

namespace talvo::test {
namespace {

namespace fs = std::filesystem;

class AliasTest : public Sandbox {
 protected:
  AliasTest() {
    writeFile(file_, "");
    fs::create_symlink(file_, at("/link"));
    EXPECT_TRUE(pdbiGetAliasDataForFile(at("/link"), text_));
  }

  const std::string file_ = fs::canonical(root()) / "file";
  std::string text_ = "replaced";
};

std::string resolved(const std::string& text) {
  std::string path = "nothing";
  const bool found = pdbiGetAliasDataStringToPath(text, path);
  EXPECT_EQ(found, path != "nothing");
  return path;
}

TEST_F(AliasTest, FollowsTheFileAndOnlyThenItsName) {
  EXPECT_EQ(resolved(text_), file_);
  fs::rename(file_, file_ + " renamed");
  writeFile(file_, "successor");
  EXPECT_EQ(resolved(text_), file_ + " renamed");
  fs::remove(file_ + " renamed");
  EXPECT_EQ(resolved(text_), file_);
  fs::remove(file_);
  EXPECT_EQ(resolved(text_), "nothing");

  const std::string former = text_;
  EXPECT_FALSE(pdbiGetAliasDataForFile(file_, text_));
  EXPECT_EQ(text_, former);
}

TEST_F(AliasTest, TakesBrokenLinesButNoGarbage) {
  EXPECT_EQ(resolved(text_.substr(0, 10) + " \r\n" + text_.substr(10)), file_);
  EXPECT_EQ(resolved('A' + text_.substr(1)), "nothing");
  EXPECT_EQ(resolved(text_ + "AAAA"), "nothing");
  for (std::size_t length = 0; length < text_.size(); ++length) {
    EXPECT_EQ(resolved(text_.substr(0, length)), "nothing") << length;
  }
}

TEST_F(AliasTest, GivesNoPathThatIsTooLong) {
  std::string folder = root();
  while (folder.size() < 1024) folder += '/' + std::string(100, 'n');
  makeFolders(folder);
  ASSERT_TRUE(pdbiGetAliasDataForFile(folder, text_));
  EXPECT_EQ(resolved(text_), "nothing");
}

TEST(AliasTextTest, DecodesInGroupsOfFour) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", ""},
      {"-. \xFF", ""},
      {"TWFu+/+/", "Man\xFB\xFF\xBF"},
      {"TQ==TWE=TWFu", "MMaMan"},
      {"T_F@", std::string("L\x01@")},
      {"TWFuT", std::nullopt},
      {"=WFu", std::nullopt},
      {"T===", std::nullopt},
      {"TW=u", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    std::vector<unsigned char> bytes = {'?'};
    EXPECT_EQ(Kestra::Base64Decode(text, bytes), expected.has_value()) << text;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected.value_or("?")) << text;
  }
  EXPECT_EQ(base64Code['a'], 26);
  EXPECT_EQ(base64Code['/'], 63);
  EXPECT_EQ(base64Code['='], 0);
}

}  // namespace
}  // namespace talvo::test
