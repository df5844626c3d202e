// The records of a node and its keys. They point into the document's tree and own none of it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pcd/slcache/elements.h"
#include "pcd/slcache/op_code.h"

namespace talvo::slcache {

struct SLCacheSubDomainChild {
  OpCode opCode;
  TiXmlElement* element;
};

// A node, the keys of it that were used, and the names of those that were removed.
class SLCacheSubDomain {
 public:
  SLCacheSubDomain(OpCode opCode, TiXmlElement& element) : opCode_(opCode), element_(&element) {}

  OpCode getStatus() const { return opCode_; }
  // Null while the node is Removed. Only `revive` and a merge from it may then use the record.
  TiXmlElement* element() const { return element_; }
  bool hasKeys() const { return element_->FirstChildElement() != nullptr; }

  // Made on first use. Null for a key that the node lacks.
  SLCacheSubDomainChild* getSubDomainChildRecord(std::string_view key);

  void setValue(std::string_view key, const char* value);

  // False for a key that the node lacks.
  bool removeChild(std::string_view key);

  // For a node that has left the tree. The names of the removed keys stay, for the merge.
  void clearChildren();
  // Gives a Removed node its new element.
  void revive(TiXmlElement& element);

  // Replays what was done to `cached` onto this node: the removals first, so that a key that was
  // removed and set again is replaced.
  void mergeSubDomainChildren(const SLCacheSubDomain& cached);

 private:
  SLCacheSubDomainChild* findChild(std::string_view key);
  SLCacheSubDomainChild& putChild(std::string_view key, SLCacheSubDomainChild record);
  SLCacheSubDomainChild& createSubDomainChild(std::string_view key);
  SLCacheSubDomainChild& findOrCreateChild(std::string_view key);

  struct NameHash : std::hash<std::string_view> {
    using is_transparent = void;
  };

  std::unordered_map<std::string, SLCacheSubDomainChild, NameHash, std::equal_to<>> children_;
  NameSet removedKeys_;
  OpCode opCode_;
  TiXmlElement* element_;
};

}  // namespace talvo::slcache
