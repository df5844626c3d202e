// Work on the elements of a document. An element is known by its "id" alone, whatever it is called,
// and among equal ids the first one counts.
#pragma once

#include <tinyxml.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pcd/slcache/status.h"

namespace talvo::slcache {

using NameSet = std::set<std::string, std::less<>>;

// Not yet part of any tree.
std::unique_ptr<TiXmlElement> createIdElement(const char* name, const std::string& id);

// Null when there is none.
TiXmlElement* findChildElementById(TiXmlElement& parent, std::string_view id);

// Destroys the child. False when there is none.
bool removeChildElementById(TiXmlElement& parent, std::string_view id);

// In document order. The texts belong to the tree.
std::vector<const char*> childIds(const TiXmlElement& parent);

// Adds the ids of the root's children. kNullArgument for a document without a root.
SLCacheStatus collectNodeIds(const TiXmlElement* root, NameSet& ids);

// Makes `text` what the element's GetText answers, now and once it has been printed and parsed.
void setElementText(TiXmlElement& element, const char* text);

}  // namespace talvo::slcache
