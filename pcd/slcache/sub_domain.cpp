#include "pcd/slcache/sub_domain.h"

#include <map>

#include "foundation/util/strings.h"
#include "pcd/slcache/log.h"

namespace talvo::slcache {
namespace {

// We write no elements into a key, but keep those that another program put there.
void copyKeyContent(const TiXmlElement& from, TiXmlElement& to) {
  if (from.FirstChildElement() != nullptr) to.Clear();
  for (auto* child = from.FirstChildElement(); child; child = child->NextSiblingElement()) {
    to.LinkEndChild(child->Clone());
  }
  setElementText(to, orEmpty(from.GetText()));
}

}  // namespace

SLCacheSubDomainChild* SLCacheSubDomain::getSubDomainChildRecord(std::string_view key) {
  if (SLCacheSubDomainChild* known = findChild(key)) return known;
  TiXmlElement* element = findChildElementById(*element_, key);
  return element != nullptr ? &putChild(key, {SLC_OpCode_NotModified, element}) : nullptr;
}

void SLCacheSubDomain::setValue(std::string_view key, const char* value) {
  SLCacheSubDomainChild& child = findOrCreateChild(key);
  setElementText(*child.element, value);
  updateOpCodes(opCode_, child.opCode);
}

bool SLCacheSubDomain::removeChild(std::string_view key) {
  if (findChildElementById(*element_, key) == nullptr) return false;
  // The name is copied first: the caller's may be a value that is about to be destroyed.
  const std::string& name = *removedKeys_.emplace(key).first;
  children_.erase(name);
  removeChildElementById(*element_, name);
  opCode_ = SLC_OpCode_Updated;
  return true;
}

void SLCacheSubDomain::clearChildren() {
  children_.clear();
  opCode_ = SLC_OpCode_Removed;
  element_ = nullptr;
}

void SLCacheSubDomain::revive(TiXmlElement& element) {
  opCode_ = SLC_OpCode_New;
  element_ = &element;
}

void SLCacheSubDomain::mergeSubDomainChildren(const SLCacheSubDomain& cached) {
  for (const std::string& key : cached.removedKeys_) {
    if (!removeChild(key)) {
      slcLog(Level::debug, "No key [%s] found, assuming it is deleted by another process.",
             key.c_str());
    }
  }
  // New keys reach the file in the order of their names.
  std::map<std::string_view, const TiXmlElement*> changed;
  for (const auto& [key, child] : cached.children_) {
    if (isAddedOrUpdated(child.opCode)) changed.emplace(key, child.element);
  }
  for (const auto& [key, element] : changed) {
    copyKeyContent(*element, *findOrCreateChild(key).element);
  }
}

SLCacheSubDomainChild* SLCacheSubDomain::findChild(std::string_view key) {
  const auto found = children_.find(key);
  return found != children_.end() ? &found->second : nullptr;
}

SLCacheSubDomainChild& SLCacheSubDomain::putChild(std::string_view key,
                                                  SLCacheSubDomainChild record) {
  return children_.insert_or_assign(std::string(key), record).first->second;
}

SLCacheSubDomainChild& SLCacheSubDomain::createSubDomainChild(std::string_view key) {
  auto element = createIdElement("key", std::string(key));
  SLCacheSubDomainChild& record = putChild(key, {SLC_OpCode_New, element.get()});
  element_->LinkEndChild(element.release());
  return record;
}

SLCacheSubDomainChild& SLCacheSubDomain::findOrCreateChild(std::string_view key) {
  SLCacheSubDomainChild* found = getSubDomainChildRecord(key);
  return found != nullptr ? *found : createSubDomainChild(key);
}

}  // namespace talvo::slcache
