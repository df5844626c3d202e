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
      // LANGUAGE counts only where the locale that governs messages is neither "C" nor unset.
      {"sv", nullptr, nullptr, nullptr, "en_US"},
      {"sv", "", "", "", "en_US"},
      {"sv", "", "", "POSIX", "en_US"},
      {"sv", "", "C", "de_DE", "en_US"},
      {"sv", nullptr, "de_DE", "C", "sv_SE"},
      {"sv", "de_DE", "C", nullptr, "sv_SE"},
  };
  // A null value leaves the variable unset.
  const auto put = [](const char* name, const char* value) {
    value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
  };
  for (const auto& [language, all, messages, lang, expected] : cases) {
    put("LANGUAGE", language);
    put("LC_ALL", all);
    put("LC_MESSAGES", messages);
    put("LANG", lang);
    std::string locale;
    EXPECT_TRUE(getPreferredLocale(locale));
    const auto shown = [](const char* value) { return value != nullptr ? value : "(unset)"; };
    EXPECT_EQ(locale, expected) << shown(language) << '|' << shown(all) << '|' << shown(messages)
                                << '|' << shown(lang);
  }
}

}  // namespace
}  // namespace talvo::test
