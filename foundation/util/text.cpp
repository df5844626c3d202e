#include "talvo/foundation/text.h"

#include <locale>
#include <string_view>

namespace {

constexpr std::string_view kWhiteSpace = "\t\n\v\f\r ";

// A facet of the global locale, with the copy of that locale which keeps it alive when the host
// installs another. These are never destroyed, so a host's static destructors may convert text.
template <typename Char>
struct HeldFacet {
  std::locale locale;
  const std::ctype<Char>& facet = std::use_facet<std::ctype<Char>>(locale);
};

template <typename Result, typename Text, typename Conversion>
Result convertEach(const Text& text, Conversion convert) {
  Result result;
  result.reserve(text.size() + 1);
  for (const auto character : text) result.push_back(convert(character));
  return result;
}

}  // namespace

const std::string PATH_SEPARATOR = "/";

char NarrowChar(wchar_t character) {
  static const auto* const held = new HeldFacet<wchar_t>;
  return held->facet.narrow(character, ' ');
}

wchar_t WidenChar(const char& character) {
  static const auto* const held = new HeldFacet<char>;
  // NOLINTNEXTLINE(bugprone-signed-char-misuse): hosts rely on the negative values.
  return static_cast<signed char>(held->facet.widen(character));
}

char ToLowerChar(char character) {
  static const auto* const held = new HeldFacet<char>;
  return held->facet.tolower(character);
}

char ToUpperChar(char character) {
  static const auto* const held = new HeldFacet<char>;
  return held->facet.toupper(character);
}

std::string WideToNarrowString(const std::wstring& text) {
  return convertEach<std::string>(text, NarrowChar);
}

std::wstring NarrowToWideString(const std::string& text) {
  return convertEach<std::wstring>(text, WidenChar);
}

std::string NarrowToLowerString(const std::string& text) {
  return convertEach<std::string>(text, ToLowerChar);
}

std::string NarrowToUpperString(const std::string& text) {
  return convertEach<std::string>(text, ToUpperChar);
}

void trimwhitespace(std::string& text) {
  text.erase(0, text.find_first_not_of(kWhiteSpace));
  if (!text.empty()) text.erase(text.find_last_not_of(kWhiteSpace) + 1);
}
