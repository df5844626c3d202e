#include "foundation/util/codecs.h"

#include <gtest/gtest.h>

namespace talvo::test {
namespace {

TEST(Hex, EncodesAndDecodes) {
  const unsigned char bytes[] = {0x0F, 0xA0};
  char text[5];
  EXPECT_EQ(hexEncode(bytes, 2, nullptr), 5);
  EXPECT_EQ(hexEncode(bytes, 2, text), 4);
  EXPECT_STREQ(text, "0FA0");
  EXPECT_EQ(hexEncode(bytes, 0, text), -1);

  unsigned char decoded[2] = {};
  const std::pair<const char*, int> cases[] = {
      {nullptr, -1}, {"abc", -2}, {"0g", -3}, {"", 0}, {"0fA0", 2}};
  for (const auto& [digits, answer] : cases) EXPECT_EQ(hexDecode(digits, decoded), answer);
  EXPECT_EQ(decoded[0], 0x0F);
  EXPECT_EQ(decoded[1], 0xA0);
  EXPECT_EQ(hexDecode("0g0g", nullptr), 2);
}

TEST(StrictBase64, StopsAtTheFirstForeignCharacter) {
  const std::pair<std::string, std::string> cases[] = {
      {"TWFu", "Man"},   {"TWE=", "Ma"},        {"TQ==TWFu", "M"}, {"T===", ""},
      {"TWFu TWFu", ""}, {"TWFuTW\nu", "ManM"}, {"+/-_", "\xFB"},  {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    std::string bytes = "stale";
    EXPECT_EQ(base64DecodeToString(text.data(), text.size(), bytes), expected.size()) << text;
    EXPECT_EQ(bytes, expected);
  }
}

}  // namespace
}  // namespace talvo::test
