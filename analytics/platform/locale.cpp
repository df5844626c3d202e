/*
 * Turns the user's language tags into the names of product locales. getPreferredLocale walks the
 * languages in order of preference and stops at the first that has a locale; for each it asks the
 * Arabic and Hebrew rule, then lookupLocale. The latter searches a map that is built from the
 * table on first use and shared, unchanged, by later calls. The map's views point at string
 * literals, so they stay valid for the whole process.
 */
#include "analytics/platform/locale.h"

#include <array>
#include <map>

#include "foundation/util/strings.h"
#include "os/language.h"

namespace talvo::qrm::analytics {
namespace {

using LocaleMap = std::map<std::string_view, std::string_view>;

struct ProductLocale {
  std::string_view name;
  std::array<std::string_view, 7> tags;
};

// A bare language belongs to one row, which thereby becomes the default for regions that are not
// listed: "en" is with en_US, so en-AU ends there, while en_GB needs its region.
constexpr ProductLocale kProductLocales[] = {
    {"cs_CZ", {"cs", "cs-cz", "cs_CZ", "cs_cz"}},
    {"da_DK", {"da", "da-dk", "da_DK", "da_dk"}},
    {"de_DE", {"de", "de-de", "de_DE", "de_de"}},
    {"el_GR", {"el", "el-gr", "el_GR", "el_gr"}},
    {"en_US", {"en", "en-us", "en_US", "en_us"}},
    {"en_GB", {"en-gb", "en_GB", "en_gb"}},
    {"es_ES", {"es", "es-es", "es_ES", "es_es"}},
    {"es_LA", {"es-la", "es_LA", "es_la"}},
    {"es_NA", {"es-na", "es_NA", "es_na"}},
    {"fi_FI", {"fi", "fi-fi", "fi_FI", "fi_fi"}},
    {"fr_FR", {"fr", "fr-fr", "fr_FR", "fr_fr"}},
    {"fr_CA", {"fr-ca", "fr_CA", "fr_ca"}},
    {"hu_HU", {"hu", "hu-hu", "hu_HU", "hu_hu"}},
    {"it_IT", {"it", "it-it", "it_IT", "it_it"}},
    {"ja_JP", {"ja", "ja-jp", "ja_JP", "ja_jp"}},
    {"ko_KR", {"ko", "ko-kr", "ko_KR", "ko_kr"}},
    {"nb_NO", {"nb", "nb-no", "nb_NO", "nb_no"}},
    {"nl_NL", {"nl", "nl-nl", "nl_NL", "nl_nl"}},
    {"pl_PL", {"pl", "pl-pl", "pl_PL", "pl_pl"}},
    {"pt_BR", {"pt", "pt-br", "pt_BR", "pt_br"}},
    {"ro_RO", {"ro", "ro-ro", "ro_RO", "ro_ro"}},
    {"ru_RU", {"ru", "ru-ru", "ru_RU", "ru_ru"}},
    {"sv_SE", {"sv", "sv-se", "sv_SE", "sv_se"}},
    {"tr_TR", {"tr", "tr-tr", "tr_TR", "tr_tr"}},
    {"uk_UA", {"uk", "uk-ua", "uk_UA", "uk_ua"}},
    {"zh_CN", {"zh", "zh-cn", "zh_CN", "zh_cn", "zh-Hans"}},
    {"zh_TW", {"zh-hk", "zh_HK", "zh_hk", "zh-Hant", "zh-tw", "zh_TW", "zh_tw"}},
};

constexpr std::size_t kWithScriptLength = 7;  // zh-Hans
constexpr std::size_t kWithRegionLength = 5;  // fr-CA
constexpr std::size_t kLanguageLength = 2;

LocaleMap buildLocaleMap() {
  LocaleMap map;
  for (const auto& [name, tags] : kProductLocales) {
    for (const std::string_view tag : tags) {
      // Rows with fewer than seven tags are padded with empty ones. If those went in, an empty tag
      // would be found, as cs_CZ, the first row.
      if (!tag.empty()) map.emplace(tag, name);
    }
  }
  return map;
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& byte : lower) byte = toAsciiLower(byte);
  return lower;
}

// Arabic and Hebrew are served by French and English products that can lay out their scripts.
bool lookupRightToLeftLocale(std::string_view tag, std::string& out) {
  const std::string language = lowerCase(tag);
  if (language == "ar") {
    // A bare "ar" has no region, so the system's locale supplies it: ar_DZ gives fr_MA, ar_EG
    // gives en_AE.
    const std::string locale = lowerCase(os::currentLocale());
    out = locale == "ar_dz" || locale == "ar_tn" || locale == "ar_ma" ? "fr_MA" : "en_AE";
  } else if (language == "he") {
    out = "en_IL";
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool getPreferredLocale(std::string& out) {
  for (const std::string& tag : os::preferredLanguages()) {
    if (lookupRightToLeftLocale(tag, out) || lookupLocale(tag, out)) break;
  }
  // A failed look-up leaves the text alone, so a caller's own default survives to this point.
  if (out.empty()) out = "en_US";
  return true;
}

bool lookupLocale(std::string_view tag, std::string& out) {
  // Never destroyed: a thread of the host's may still create a client while the host exits.
  static const LocaleMap& locales = *new LocaleMap(buildLocaleMap());

  const std::string lower = lowerCase(tag.substr(0, kWithRegionLength));
  // The longer forms go first, or the script would be lost: "zh-Hant-TW" matches as "zh-Hant" and
  // gives zh_TW, where "zh" would give zh_CN. "fr-CA" matches once it is in lower case, and
  // "fr-CH" falls through to "fr" and gives fr_FR. substr accepts tags shorter than the length
  // asked for.
  for (const std::string_view key :
       {tag, tag.substr(0, kWithScriptLength), tag.substr(0, kWithRegionLength),
        std::string_view(lower), std::string_view(lower).substr(0, kLanguageLength)}) {
    if (const auto found = locales.find(key); found != locales.end()) {
      out = found->second;
      return true;
    }
  }
  return false;
}

}  // namespace talvo::qrm::analytics
