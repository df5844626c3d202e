#include <gtest/gtest.h>

#include <cstdlib>
#include <locale>

#include "talvo/foundation.h"

namespace talvo::test {
namespace {

using namespace std::string_literals;

TEST(Text, ConvertsOneCharacterAtATime) {
  EXPECT_EQ(NarrowToUpperString("az AZ 09_\0\xE9"s), "AZ AZ 09_\0\xE9"s);
  EXPECT_EQ(NarrowToLowerString("az AZ 09_\0\xC9"s), "az az 09_\0\xC9"s);
  EXPECT_EQ(WideToNarrowString(L"a\u20AC\0z"s), "a \0z"s);
  EXPECT_EQ(NarrowToWideString("a\xC3\xA9"), (std::wstring{L'a', wchar_t(-61), wchar_t(-87)}));
}

TEST(Text, TrimsSixCharactersFromBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t ", ""},
      {"a", "a"},
      {"\t\n\v\f\r a \t b\t\n\v\f\r ", "a \t b"},
      {" \xA0x\0 "s, "\xA0x\0"s},
  };
  for (auto [text, expected] : cases) {
    trimwhitespace(text);
    EXPECT_EQ(text, expected);
  }
}

TEST(Text, ExportsThePathSeparator) {
  EXPECT_EQ(PATH_SEPARATOR, "/");
}

class StarryCapitals : public std::ctype<char> {
  char do_toupper(char) const override { return '*'; }
};

// Ends the process, with 0 when the first locale is still in use after the statics have gone.
void outliveTheFirstLocale() {
  std::atexit([] { std::_Exit(ToUpperChar('a') == '*' ? 0 : 1); });
  std::locale::global(std::locale(std::locale::classic(), new StarryCapitals));
  ToUpperChar('a');
  std::locale::global(std::locale::classic());
  std::exit(2);
}

TEST(TextDeathTest, KeepsTheLocaleOfTheFirstCallAlive) {
  // A fresh process, in which no call has been made yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(outliveTheFirstLocale(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace talvo::test
