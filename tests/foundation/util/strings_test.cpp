#include "foundation/util/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace talvo::test {
namespace {

TEST(BoundedStrings, AreCutAndAlwaysTerminated) {
  char buffer[] = "#######";
  const auto bytes = [&] { return std::string(buffer, 7); };
  using namespace std::string_literals;

  safeStrCopyN(buffer, 4, "abcdef", 7);
  EXPECT_EQ(bytes(), "abc\0###"s);
  safeStrAppendN(buffer, 4, "x", 1);
  EXPECT_EQ(bytes(), "abc\0###"s);
  safeStrAppendN(buffer, 6, "xyz", 1);
  EXPECT_EQ(bytes(), "abcx\0##"s);
  safeStrAppend(buffer, 6, "yz");
  EXPECT_EQ(bytes(), "abcxy\0#"s);
  safeStrCopyN(buffer, 6, "a", 4);
  EXPECT_EQ(bytes(), "a\0\0\0y\0#"s);
  safeStrCopyN(buffer, 6, "wxyz", 2);
  EXPECT_STREQ(buffer, "wx");
  safeStrCopy(buffer, 0, "no room");
  EXPECT_STREQ(buffer, "wx");
  EXPECT_EQ(formatString(buffer, 4, "%d", 123456), 6);
  EXPECT_STREQ(buffer, "123");
}

}  // namespace
}  // namespace talvo::test
