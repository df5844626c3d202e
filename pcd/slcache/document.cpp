// Reading and changing a document's nodes and keys.
#include "pcd/slcache/document.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "pcd/slcache/file_name.h"
#include "pcd/slcache/log.h"
#include "pcd/slcache/string_list.h"

namespace talvo::slcache {
namespace {

bool isWhiteSpaceOnly(std::string_view text) {
  return std::ranges::all_of(text, [](unsigned char byte) { return std::isspace(byte) != 0; });
}

}  // namespace

SLCacheDoc::SLCacheDoc(std::string hive)
    : hive_(std::move(hive)), fileName_(encodeSubDomainToFileName(hive_)) {}

bool SLCacheDoc::isRemovedWhole() const {
  return opCode_ == SLC_OpCode_Removed && removedSubDomains_.contains(hive_);
}

SLCacheStatus SLCacheDoc::getValue(std::string_view node, std::string_view key,
                                   const char*& value) {
  SLCacheSubDomain* record = findSubDomain(node);
  if (record == nullptr) return kNotFound;
  const SLCacheSubDomainChild* child = record->getSubDomainChildRecord(key);
  if (child == nullptr) return kNotFound;

  value = child->element->GetText();
  if (value == nullptr) {
    slcLog(Level::debug, "Got Null value from xml, so returning empty string..");
    value = "";
  }
  return kOk;
}

SLCacheStatus SLCacheDoc::setValue(std::string_view node, std::string_view key, const char* value) {
  if (*value == '\0') return refuse(kInvalidArgument, "value is empty.");
  // The parser drops such a text, so this tree cannot stand in for a parse of its printed form.
  if (isWhiteSpaceOnly(value)) sourceText_.clear();
  ++changeCount_;  // Also for a set that runs out of memory half-way.
  // The value may be the key's old text, which this destroys.
  findOrCreateSubDomain(node).setValue(key, value);
  updateOpCodes(opCode_);
  return kOk;
}

SLCacheStatus SLCacheDoc::getAllKeysFromSubDomain(std::string_view node, char**& keys) {
  const SLCacheSubDomain* record = findSubDomain(node);
  if (record == nullptr) return kNotFound;
  char** list = makeStringList(childIds(*record->element()));
  if (list == nullptr) {
    slcLog(Level::info, "Failed to allocate memory for a feature.");
    return kNoMemory;
  }
  keys = list;
  return kOk;
}

SLCacheStatus SLCacheDoc::deleteSubDomain(const std::string& node) {
  const auto known = subDomains_.find(node);
  // A node that lost every key known here has left the tree, but the file may still hold keys that
  // others added since: removing it whole is what takes those along.
  SLCacheSubDomain* record = known != subDomains_.end() ? &known->second : findSubDomain(node);
  if (record == nullptr) return kNotFound;
  removedSubDomains_.insert(node);
  unlinkSubDomain(node, *record);
  subDomains_.erase(node);
  ++changeCount_;
  return kOk;
}

SLCacheStatus SLCacheDoc::deleteKeyInSubDomain(const std::string& node, const char* key) {
  SLCacheSubDomain* record = findSubDomain(node);
  if (record == nullptr) {
    slcLog(Level::info, "NO SubDomain with id <%s> found.", node.c_str());
    return kNotFound;
  }
  if (!record->removeChild(key)) {
    slcLog(Level::info, "NO key found with id <%s> in SubDomain <%s>.", key, node.c_str());
    return kNotFound;
  }
  ++changeCount_;
  if (opCode_ == SLC_OpCode_NotModified) opCode_ = SLC_OpCode_Updated;
  if (!record->hasKeys()) {
    slcLog(Level::info, "No Children found for the subDomain <%s>, deleting it.", node.c_str());
    unlinkSubDomain(node, *record);
  }
  return kOk;
}

SLCacheStatus SLCacheDoc::collectSubDomainIds(NameSet& ids) const {
  if (root_ == nullptr) {
    slcLog(Level::info, "Invalid document rootElement is null.");
    return kException;
  }
  return collectNodeIds(root_, ids);
}

SLCacheSubDomain* SLCacheDoc::findSubDomain(std::string_view node) {
  if (const auto known = subDomains_.find(node); known != subDomains_.end()) {
    return known->second.getStatus() != SLC_OpCode_Removed ? &known->second : nullptr;
  }
  TiXmlElement* element = root_ != nullptr ? findChildElementById(*root_, node) : nullptr;
  if (element == nullptr) return nullptr;
  return &subDomains_.try_emplace(std::string(node), SLC_OpCode_NotModified, *element)
              .first->second;
}

SLCacheSubDomain& SLCacheDoc::createSubDomain(const std::string& node) {
  auto element = createIdElement("node", node);
  const auto [entry, isFirst] = subDomains_.try_emplace(node, SLC_OpCode_New, *element);
  if (!isFirst) entry->second.revive(*element);
  root_->LinkEndChild(element.release());
  return entry->second;
}

SLCacheSubDomain& SLCacheDoc::findOrCreateSubDomain(std::string_view node) {
  SLCacheSubDomain* found = findSubDomain(node);
  return found != nullptr ? *found : createSubDomain(std::string(node));
}

void SLCacheDoc::unlinkSubDomain(std::string_view node, SLCacheSubDomain& record) {
  opCode_ = node == hive_ ? SLC_OpCode_Removed : SLC_OpCode_Updated;
  if (record.element() == nullptr) return;  // Gone with its last key.
  root_->RemoveChild(record.element());
  record.clearChildren();
}

}  // namespace talvo::slcache
