// One hive's document in memory, and the record of what this handle changed in it.
#pragma once

#include <tinyxml.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "pcd/slcache/elements.h"
#include "pcd/slcache/op_code.h"
#include "pcd/slcache/status.h"
#include "pcd/slcache/sub_domain.h"

namespace talvo::slcache {

// The node that holds a document's VERSION, IsValid and TimeStamp.
inline constexpr const char* kMetaNode = "__SLCMeta__";

inline constexpr std::string_view kNewDocumentText =
    R"(<SLCInfo><node id="__SLCMeta__"><key id="VERSION">2</key><key id="IsValid">1</key>)"
    R"(<key id="TimeStamp">1</key></node></SLCInfo>)";

// Takes one of the three init operations, and is of use if that succeeds. Names are never empty.
// One thread at a time.
class SLCacheDoc {
 public:
  explicit SLCacheDoc(std::string hive);

  SLCacheDoc(const SLCacheDoc&) = delete;
  SLCacheDoc& operator=(const SLCacheDoc&) = delete;

  // Takes a file's text and upgrades it. kCorrupt when it cannot be parsed, kNotFound without a
  // VERSION.
  SLCacheStatus initWithXMLString(std::string_view text);
  SLCacheStatus initNewDocument();
  // Takes a file's text and replays the changes of `cached` onto it. The document is Removed
  // afterwards when the removals have left nothing of the hive.
  SLCacheStatus initWithXMLStringAndMergeCachedDoc(std::string_view text, const SLCacheDoc& cached);

  // Building a tree is most of the cost of a write. These four spare it where the file still holds
  // the very text that this document stands for.
  bool standsFor(std::string_view text) const { return text == sourceText_; }
  // Makes this document what the merge would. False, with nothing done, where it takes the merge.
  bool mergeInPlace(std::string_view text);
  // Makes it as if it had just been read from `text`, which is its printed form.
  void forgetChanges(std::string text);
  bool hasChanges() const { return changeCount_ != 0; }

  const std::string& hive() const { return hive_; }
  const std::string& fileName() const { return fileName_; }
  OpCode getStatus() const { return opCode_; }
  // Whether the hive is Removed because that was asked for, and not for the loss of its last key.
  bool isRemovedWhole() const;

  // The value belongs to the tree and lasts until its key is set or removed.
  SLCacheStatus getValue(std::string_view node, std::string_view key, const char*& value);
  SLCacheStatus setValue(std::string_view node, std::string_view key, const char* value);
  SLCacheStatus getAllKeysFromSubDomain(std::string_view node, char**& keys);
  SLCacheStatus deleteSubDomain(const std::string& node);
  // The node goes with its last key.
  SLCacheStatus deleteKeyInSubDomain(const std::string& node, const char* key);
  SLCacheStatus collectSubDomainIds(NameSet& ids) const;

  // One line, without a declaration.
  SLCacheStatus printToString(std::string& text) const;

 private:
  SLCacheStatus parse(std::string_view text);
  SLCacheStatus getVersion(long& version);
  SLCacheStatus upgradeDocument();
  void setTimeStamp();
  void mergeCachedDoc(const SLCacheDoc& cached);
  void logMergeBegin() const;
  void logMergeEnd(SLCacheStatus status) const;

  // Made on first use. Null for a node that the document lacks.
  SLCacheSubDomain* findSubDomain(std::string_view node);
  SLCacheSubDomain& createSubDomain(const std::string& node);
  SLCacheSubDomain& findOrCreateSubDomain(std::string_view node);
  void unlinkSubDomain(std::string_view node, SLCacheSubDomain& record);

  std::string hive_;
  std::string fileName_;
  std::string sourceText_;  // What the tree was before the changes; empty if it may not be reused.
  int changeCount_ = 0;
  TiXmlDocument tree_;
  TiXmlElement* root_ = nullptr;
  // A node that lost its last key stays here as Removed. It is not among the removed nodes, since
  // the file may hold keys in it that this handle has never seen.
  std::map<std::string, SLCacheSubDomain, std::less<>> subDomains_;
  NameSet removedSubDomains_;
  OpCode opCode_ = SLC_OpCode_NotModified;
};

}  // namespace talvo::slcache
