#include "pcd/pcf/config_text.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace talvo::pcf {
namespace {

enum class Place { text, attribute };

struct Escape {
  std::string_view character;
  std::string_view reference;
  bool onlyInAttributes = false;
};

constexpr std::array<Escape, 8> kEscapes = {{
    {"&", "&amp;"},
    {"<", "&lt;"},
    {">", "&gt;"},
    {"\"", "&quot;", true},
    // The parser would read a line feed, which makes another key.
    {"\r", "&#xD;", true},
    // TinyXML skips these three like white space, and so loses a value that has nothing else.
    {"\uFEFF", "&#xFEFF;"},
    {"\uFFFE", "&#xFFFE;"},
    {"\uFFFF", "&#xFFFF;"},
}};

std::string_view spell(std::string_view character, Place place) {
  const auto* escape = std::ranges::find(kEscapes, character, &Escape::character);
  if (escape == kEscapes.end()) return character;
  return escape->onlyInAttributes && place != Place::attribute ? character : escape->reference;
}

// TinyXML's own escaping will not do: it spells quotes and control characters as the format does
// not.
void appendEscaped(std::string& out, std::string_view text, Place place) {
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    const auto length = static_cast<std::size_t>(TiXmlBase::utf8ByteTable[lead]);
    const std::string_view character = text.substr(0, length);

    // A file in another encoding brings bytes that only look like the start of a UTF-8 sequence.
    // Where the parser would swallow markup as the rest of it, the byte is taken for Latin-1.
    if (character.size() < length || character.find_first_of("&<>\"\r", 1) != std::string::npos) {
      out.append("&#").append(std::to_string(lead)).append(";");
      text.remove_prefix(1);
    } else {
      out += spell(character, place);
      text.remove_prefix(length);
    }
  }
}

void appendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out.append(" ").append(name).append("=\"");
  appendEscaped(out, value, Place::attribute);
  out += '"';
}

void appendItem(std::string& out, std::string_view key, std::string_view value,
                const std::string* protectedMark) {
  out += "\t\t<Data";
  appendAttribute(out, "key", key);
  if (protectedMark != nullptr) appendAttribute(out, "protected", *protectedMark);
  out += '>';
  appendEscaped(out, value, Place::text);
  out += "</Data>\n";
}

}  // namespace

std::string serializeLayer(const Configuration& layer) {
  const auto own = layer.items.find(layer.payloadCode);
  if (own == layer.items.end() || own->second.empty()) return {};

  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<Configuration>\n";
  for (const auto& [name, items] : layer.items) {
    const std::string_view element = name == layer.payloadCode ? "Payload" : "Other";
    out.append("\t<").append(element);
    appendAttribute(out, "talvoCode", name);
    out += ">\n";
    for (const auto& [key, value] : items) appendItem(out, key, value, nullptr);
    if (const auto kept = layer.protectedItems.find(name); kept != layer.protectedItems.end()) {
      for (const auto& [key, item] : kept->second) appendItem(out, key, item.value, &item.mark);
    }
    out.append("\t</").append(element).append(">\n");
  }
  out += "</Configuration>";
  return out;
}

}  // namespace talvo::pcf
