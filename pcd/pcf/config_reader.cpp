#include "pcd/pcf/config_reader.h"

#include <string_view>
#include <utility>

#include "foundation/util/strings.h"
#include "foundation/util/xml.h"
#include "os/file.h"

namespace talvo::pcf {
namespace {

// Children are found by their value, so a comment or a text can bear one of these names too.
constexpr const char* kPayload = "Payload";
constexpr const char* kOther = "Other";
constexpr const char* kData = "Data";

// The name of an attribute, and the key of an item.
constexpr const char* kDefaultCode = "defaultTalvoCode";

bool hasConfigurationRoot(const TiXmlDocument& document) {
  const TiXmlElement* root = document.RootElement();
  return root != nullptr && std::string_view(root->Value()).starts_with("Configuration");
}

bool isValidConfigDocument(const TiXmlDocument& document) {
  if (!hasConfigurationRoot(document)) return false;
  const TiXmlNode* payload = document.RootElement()->FirstChild(kPayload);
  return payload != nullptr && payload->NextSibling(kPayload) == nullptr;
}

// Of two items with one key, the first counts.
PCFClientResult readItems(const TiXmlElement& parent, KeyMap& items,
                          ProtectedKeyMap& protectedItems) {
  for (auto* node = parent.FirstChild(kData); node != nullptr; node = node->NextSibling(kData)) {
    const TiXmlElement* item = node->ToElement();
    if (item == nullptr) return kNotAnElement;
    const char* key = item->Attribute("key");
    if (key == nullptr) return kNoKey;

    std::string value = orEmpty(item->GetText());
    // Odd as it reads, protected="1" marks an ordinary item. Stored files may rely on that.
    const char* mark = item->Attribute("protected");
    if (mark == nullptr || *mark == '1') {
      items.try_emplace(key, std::move(value));
    } else {
      protectedItems.try_emplace(key, ProtectedItem{.value = std::move(value), .mark = mark});
    }
  }
  return kOk;
}

// Reads a Payload or an Other node. Of two with one code, the first counts.
PCFClientResult readPayloadElement(const TiXmlNode& node, Configuration& configuration,
                                   bool& codeFromDefaultKey) {
  const TiXmlElement* element = node.ToElement();
  if (element == nullptr) return kNotAnElement;

  KeyMap items;
  ProtectedKeyMap protectedItems;
  if (const auto read = readItems(*element, items, protectedItems); read != kOk) return read;

  const char* code = element->Attribute("talvoCode");
  if (code == nullptr) code = element->Attribute(kDefaultCode);
  if (code == nullptr) {
    const auto item = items.find(kDefaultCode);
    if (item == items.end()) return kNoCode;
    code = item->second.c_str();
    codeFromDefaultKey = true;
  }

  const std::string name = code;
  if (std::string_view(element->Value()) == kPayload) configuration.payloadCode = name;
  const bool isFirst = configuration.items.try_emplace(name, std::move(items)).second;
  if (isFirst && !protectedItems.empty()) {
    configuration.protectedItems.emplace(name, std::move(protectedItems));
  }
  return kOk;
}

}  // namespace

PCFClientResult readConfigFile(const std::string& path, os::Links links,
                               Configuration& configuration, bool& codeFromDefaultKey) {
  const auto text = os::readFile(path, links);
  if (!text) return kOpenFailed;
  TiXmlDocument document;
  if (!parseXmlFileText(*text, document) || !isValidConfigDocument(document)) {
    return kInvalidDocument;
  }

  const TiXmlElement& root = *document.RootElement();
  auto result = readPayloadElement(*root.FirstChild(kPayload), configuration, codeFromDefaultKey);
  for (auto* other = root.FirstChild(kOther); other != nullptr && result == kOk;
       other = other->NextSibling(kOther)) {
    result = readPayloadElement(*other, configuration, codeFromDefaultKey);
  }
  return result;
}

}  // namespace talvo::pcf
