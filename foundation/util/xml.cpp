#include "foundation/util/xml.h"

#include <mutex>

#include "foundation/util/strings.h"
#include "foundation/util/xml_depth.h"

namespace talvo {
namespace {

// TinyXML steps over a whole UTF-8 sequence on seeing its lead byte, terminator or not.
constexpr std::size_t kPaddingLength = 8;

constinit std::mutex condensingMutex;

// The setting is one global of TinyXML's, which the host may be using with its own choice.
class KeptWhiteSpace {
 public:
  KeptWhiteSpace() { TiXmlBase::SetCondenseWhiteSpace(false); }
  ~KeptWhiteSpace() { TiXmlBase::SetCondenseWhiteSpace(hostCondenses_); }

 private:
  const std::lock_guard<std::mutex> lock_{condensingMutex};
  const bool hostCondenses_ = TiXmlBase::IsWhiteSpaceCondensed();
};

}  // namespace

bool parseXml(std::string_view text, TiXmlDocument& document, TiXmlEncoding encoding) {
  std::string padded(text.size() + kPaddingLength, '\0');
  text.copy(padded.data(), text.size());

  const KeptWhiteSpace keptWhiteSpace;
  if (nestsDeeperThan(kMaxXmlDepth, padded, encoding)) {
    document.SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, encoding);
    return false;
  }
  document.SetTabSize(0);  // Turns off the counting of rows and columns, which nobody reads.
  document.Parse(padded.c_str(), nullptr, encoding);
  return !document.Error();
}

bool parseXmlFileText(std::string_view text, TiXmlDocument& document) {
  std::string normalised;
  normalised.reserve(text.size());
  char previous = '\0';
  for (const char character : text) {
    if (character != '\n' || previous != '\r') normalised += character == '\r' ? '\n' : character;
    previous = character;
  }
  return parseXml(normalised, document);
}

const TiXmlElement* findChildElement(const TiXmlNode* node, const char* childName) {
  return node != nullptr && childName != nullptr ? node->FirstChildElement(childName) : nullptr;
}

bool getChildElementText(const TiXmlNode* node, const char* childName, const char** text) {
  const TiXmlElement* child = findChildElement(node, childName);
  if (child == nullptr || text == nullptr) return false;
  *text = orEmpty(child->GetText());
  return true;
}

bool getChildElementAttribute(const TiXmlNode* node, const char* childName,
                              const char* attributeName, const char** value) {
  const TiXmlElement* child = findChildElement(node, childName);
  if (child == nullptr || attributeName == nullptr || value == nullptr) return false;
  *value = child->Attribute(attributeName);
  return true;
}

}  // namespace talvo
