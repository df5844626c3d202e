#include "pcd/slcache/elements.h"

#include "pcd/slcache/log.h"

namespace talvo::slcache {
namespace {

constexpr const char* kIdAttribute = "id";

bool isText(const TiXmlNode* node) {
  return node != nullptr && node->ToText() != nullptr;
}

}  // namespace

std::unique_ptr<TiXmlElement> createIdElement(const char* name, const std::string& id) {
  auto element = std::make_unique<TiXmlElement>(name);
  element->SetAttribute(kIdAttribute, id.c_str());
  return element;
}

TiXmlElement* findChildElementById(TiXmlElement& parent, std::string_view id) {
  for (auto* child = parent.FirstChildElement(); child; child = child->NextSiblingElement()) {
    const char* childId = child->Attribute(kIdAttribute);
    if (childId != nullptr && childId == id) return child;
  }
  return nullptr;
}

bool removeChildElementById(TiXmlElement& parent, std::string_view id) {
  TiXmlElement* child = findChildElementById(parent, id);
  return child != nullptr && parent.RemoveChild(child);
}

std::vector<const char*> childIds(const TiXmlElement& parent) {
  std::vector<const char*> ids;
  for (auto* child = parent.FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (const char* id = child->Attribute(kIdAttribute)) ids.push_back(id);
  }
  return ids;
}

SLCacheStatus collectNodeIds(const TiXmlElement* root, NameSet& ids) {
  if (root == nullptr) {
    slcLog(Level::info, "Invalid argument docRootElement null.");
    return kNullArgument;
  }
  for (const char* id : childIds(*root)) ids.emplace(id);
  return kOk;
}

void setElementText(TiXmlElement& element, const char* text) {
  // Always a new node, in first place: a CDATA section that another program wrote could not hold
  // "]]>", and a text behind a child element or a comment would never be read.
  TiXmlNode* first = element.FirstChild();
  TiXmlNode* added = first != nullptr ? element.InsertBeforeChild(first, TiXmlText(text))
                                      : element.InsertEndChild(TiXmlText(text));
  while (isText(added->NextSibling())) element.RemoveChild(added->NextSibling());
}

}  // namespace talvo::slcache
