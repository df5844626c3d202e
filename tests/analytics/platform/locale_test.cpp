#include "analytics/platform/locale.h"

#include <cstdlib>

#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using namespace qrm::analytics;

TEST(LocaleTest, ShortensAndLowersATagUntilItIsKnown) {
  const std::pair<const char*, const char*> cases[] = {
      {"zh-Hans-CN", "zh_CN"}, {"zh-Hant-TW", "zh_TW"}, {"zh-HK", "zh_TW"}, {"zh_hk", "zh_TW"},
      {"en_GB.x", "en_GB"},    {"fr-CA", "fr_CA"},      {"pt-PT", "pt_BR"}, {"es-419", "es_ES"},
      {"DE", "de_DE"},         {"ar-EG", "untouched"},  {"", "untouched"}};
  for (const auto& [tag, expected] : cases) {
    std::string locale = "untouched";
    const bool found = lookupLocale(tag, locale);
    EXPECT_EQ(locale, expected) << tag;
    EXPECT_EQ(found, locale != "untouched") << tag;
  }
}

TEST(LocaleTest, TakesTheFirstLanguageOfTheEnvironmentThatHasALocale) {
  const struct {
    const char* language;
    const char* all;
    const char* messages;
    const char* lang;
    const char* expected;
  } cases[] = {
      {"", "", "", "", "en_US"},
      {"", "", "", "de_DE.UTF-8@euro", "de_DE"},
      {"", "", "fr_CA.UTF-8", "de_DE", "fr_CA"},
      {"", "ja_JP", "fr_CA", "de_DE", "ja_JP"},
      {"xx_YY::sv:fi", "ja_JP", "", "", "sv_SE"},
      {"xx", "", "", "de_DE", "en_US"},
      {"sv", "C", "", "de_DE", "en_US"},
      {"he:de", "", "", "de_DE", "en_IL"},
      {"AR", "", "", "ar_MA.UTF-8", "fr_MA"},
      {"ar", "", "", "ar_EG.UTF-8", "en_AE"},
      {"ar_EG:de", "", "", "ar_MA", "de_DE"},
  };
  for (const auto& [language, all, messages, lang, expected] : cases) {
    ::setenv("LANGUAGE", language, 1);
    ::setenv("LC_ALL", all, 1);
    ::setenv("LC_MESSAGES", messages, 1);
    ::setenv("LANG", lang, 1);
    std::string locale;
    EXPECT_TRUE(getPreferredLocale(locale));
    EXPECT_EQ(locale, expected) << language << '|' << all << '|' << messages << '|' << lang;
  }
}

}  // namespace
}  // namespace talvo::test
