/*
 * Checks how paths are joined, split and stripped of a shared ending by comparing the strings that
 * each call writes back.
 */
#include "tests/productdb/fixture.h"

namespace talvo::test {
namespace {

TEST(PathsTest, JoinsWithOneSlash) {
  const std::array<const char*, 3> cases[] = {
      {"/a", "b", "/a/b"}, {"/a/", "//b/", "/a/b/"}, {"", "b", "/b"},
      {"/a", "", "/a"},    {"/a", "//", "/a/"},      {"/a/", "/", "/a/"},
  };
  for (const auto& [a, b, joined] : cases) {
    // The same string is second part and result, so the join must read it before writing.
    std::string out = b;
    EXPECT_TRUE(tarniPathAppend(a, out, out));
    EXPECT_EQ(out, joined);
  }

  // 600 + 1 slash + 424 makes 1025 characters, which still passes; one more fails and leaves out
  // as it was.
  std::string out;
  EXPECT_TRUE(tarniPathAppend(std::string(600, 'a'), std::string(424, 'b'), out));
  EXPECT_FALSE(tarniPathAppend(std::string(600, 'a'), std::string(425, 'b'), out));
  EXPECT_EQ(out.size(), 1025);
}

TEST(PathsTest, SplitsOffTheLastComponent) {
  std::string parent;
  std::string name;
  EXPECT_TRUE(tarniPathParent("/a/b/", parent) && tarniPathBasename("/a/b/", name));
  EXPECT_EQ(parent, "/a");
  EXPECT_EQ(name, "b");
}

TEST(PathsTest, RemovesTheComponentsThatTwoPathsEndIn) {
  struct Case {
    std::string a, b, stop, aLeft, bLeft;
  };
  // With /V/D/A as stop only T goes, since the first path then equals it. Where both paths equal
  // stop, they still shrink to the root.
  Case cases[] = {
      {"/V/D/A/T", "/A/T", "", "/V/D", "/"},
      {"/V/D/A/T", "/A/T", "/V/D/A", "/V/D/A", "/A"},
      {"/V/T", "/W/T", "/V/T", "/V/T", "/W/T"},
      {"/A/T", "/A/T", "/A/T", "/", "/"},
      {"/T", "/V/T", "", "/", "/V"},
      {"a/b", "./a/b", "", ".", "."},
  };
  for (auto& [a, b, stop, aLeft, bLeft] : cases) {
    EXPECT_TRUE(EliminateMatchingPathComponentsFromEnd(a, b, stop));
    EXPECT_EQ(std::pair(a, b), std::pair(aLeft, bLeft));
  }
}

}  // namespace
}  // namespace talvo::test
