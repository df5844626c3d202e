#include "os/language.h"

#include <algorithm>
#include <sstream>

#include "os/host.h"

namespace talvo::os {
namespace {

// A locale's name has the form language_TERRITORY.codeset@modifier.
std::string languageAndTerritory(const std::string& locale) {
  return locale.substr(0, locale.find_first_of(".@"));
}

}  // namespace

std::vector<std::string> preferredLanguages() {
  // An unset locale is "C", and a program in "C" shows its messages untranslated, so gettext
  // ignores LANGUAGE then.
  const std::string locale = currentLocale();
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};

  const std::string list = environmentValue("LANGUAGE").value_or("");
  std::istringstream names(list.empty() ? locale : list);
  std::vector<std::string> tags;
  for (std::string name; std::getline(names, name, ':');) {
    std::string tag = languageAndTerritory(name);
    std::ranges::replace(tag, '_', '-');
    if (!tag.empty()) tags.push_back(std::move(tag));
  }
  return tags;
}

std::string currentLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const auto locale = environmentValue(variable);
    if (locale && !locale->empty()) return languageAndTerritory(*locale);
  }
  return "";
}

}  // namespace talvo::os
