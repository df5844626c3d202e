// A document's way from its text and back: parsing, the meta node, the merge and printing.
#include <cstdlib>
#include <ctime>
#include <new>
#include <utility>

#include "foundation/util/xml.h"
#include "pcd/slcache/document.h"
#include "pcd/slcache/log.h"

namespace talvo::slcache {
namespace {

constexpr const char* kVersionKey = "VERSION";
constexpr const char* kIsValidKey = "IsValid";
constexpr const char* kTimeStampKey = "TimeStamp";

constexpr long kFirstVersion = 1;
constexpr const char* kCurrentVersion = "2";

constexpr int kKeyDepth = 3;  // Below the document: the root, a node, a key.

// Whether there are only elements for `depth` levels, and at most a text below those. What other
// programs may add to that does not always come out of a merge, or a print and a parse, unchanged.
bool isPlain(const TiXmlNode& parent, int depth) {
  const TiXmlNode* child = parent.FirstChild();
  if (depth == 0) {
    return child == nullptr || (child->ToText() != nullptr && child == parent.LastChild());
  }
  for (; child != nullptr; child = child->NextSibling()) {
    if (child->ToElement() == nullptr || !isPlain(*child, depth - 1)) return false;
  }
  return true;
}

}  // namespace

SLCacheStatus SLCacheDoc::initWithXMLString(std::string_view text) {
  const SLCacheStatus parsed = parse(text);
  if (parsed == kNoMemoryToRead) {
    slcLog(Level::error, "ERROR:Got exception while parsing the slc document data-[%s].",
           hive_.c_str());
  }
  if (parsed != kOk) return parsed;
  const SLCacheStatus upgraded = upgradeDocument();
  if (upgraded != kOk) {
    slcLog(Level::info, "Failed to upgrade the slc document <%s> to the latest verstion.",
           hive_.c_str());
  }
  return upgraded;
}

SLCacheStatus SLCacheDoc::initNewDocument() {
  const SLCacheStatus parsed = parse(kNewDocumentText);
  if (parsed == kNoMemoryToRead) {
    slcLog(Level::error,
           "ERROR:Failed to parse the slc document data to initialize, got exception.[%s]",
           hive_.c_str());
  }
  if (parsed != kOk) return parsed;
  opCode_ = SLC_OpCode_New;
  setTimeStamp();
  return kOk;
}

SLCacheStatus SLCacheDoc::initWithXMLStringAndMergeCachedDoc(std::string_view text,
                                                             const SLCacheDoc& cached) {
  logMergeBegin();
  const SLCacheStatus status = initWithXMLString(text);
  if (status == kOk) {
    mergeCachedDoc(cached);
  } else {
    slcLog(Level::info, "Failed to init the document with xml string present in the disk.");
  }
  logMergeEnd(status);
  return status;
}

bool SLCacheDoc::mergeInPlace(std::string_view text) {
  // Several changes are replayed in the order of their names, which need not be the tree's.
  if (changeCount_ != 1 || opCode_ != SLC_OpCode_Updated || !standsFor(text)) return false;
  logMergeBegin();
  setTimeStamp();
  logMergeEnd(kOk);
  return true;
}

void SLCacheDoc::forgetChanges(std::string text) {
  sourceText_ = std::move(text);
  changeCount_ = 0;
  subDomains_.clear();
  removedSubDomains_.clear();
  opCode_ = SLC_OpCode_NotModified;
}

void SLCacheDoc::logMergeBegin() const {
  slcLog(Level::debug, "BEGIN Merge document:'%s'-'%s' ", hive_.c_str(), fileName_.c_str());
}

void SLCacheDoc::logMergeEnd(SLCacheStatus status) const {
  slcLog(Level::debug, "END Merge document:'%s'-'%s' %d ", hive_.c_str(), fileName_.c_str(),
         status);
}

SLCacheStatus SLCacheDoc::printToString(std::string& text) const {
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  for (const TiXmlNode* node = tree_.FirstChild(); node != nullptr; node = node->NextSibling()) {
    // Behind a declaration that another program wrote, the parser would expect UTF-8, and one value
    // that is not would cost the whole document.
    if (node->ToDeclaration() == nullptr && !node->Accept(&printer)) return kPrintFailed;
  }
  text = printer.Str();
  return kOk;
}

SLCacheStatus SLCacheDoc::parse(std::string_view text) {
  try {
    if (!parseXml(text, tree_)) {
      slcLog(Level::error,
             "ERROR:Failed to parse the slc document data. Error Description:[%s]-[%s].",
             hive_.c_str(), tree_.ErrorDesc());
      return kCorrupt;
    }
    // In the meta node's own hive a caller can change VERSION, which only a parse acts on.
    if (hive_ != kMetaNode && isPlain(tree_, kKeyDepth)) sourceText_ = text;
  } catch (const std::bad_alloc&) {
    // Not kCorrupt, which would have a sound file deleted. The callers say what was being parsed.
    return kNoMemoryToRead;
  }
  root_ = tree_.FirstChildElement();
  return kOk;
}

SLCacheStatus SLCacheDoc::getVersion(long& version) {
  const char* text = nullptr;
  const SLCacheStatus status = getValue(kMetaNode, kVersionKey, text);
  if (status == kOk) version = std::strtol(text, nullptr, 10);
  return status;
}

SLCacheStatus SLCacheDoc::upgradeDocument() {
  long version = 0;
  if (const SLCacheStatus status = getVersion(version); status != kOk) {
    slcLog(Level::info, "Failed to get the version number of the slc document.");
    return status;
  }
  if (version == kFirstVersion) {
    setValue(kMetaNode, kVersionKey, kCurrentVersion);
    setTimeStamp();
    setValue(kMetaNode, kIsValidKey, "1");
  }
  return kOk;
}

void SLCacheDoc::setTimeStamp() {
  setValue(kMetaNode, kTimeStampKey, std::to_string(std::time(nullptr)).c_str());
}

void SLCacheDoc::mergeCachedDoc(const SLCacheDoc& cached) {
  for (const std::string& node : cached.removedSubDomains_) {
    if (deleteSubDomain(node) == kNotFound) {
      slcLog(Level::info, "%s: No subdomain found, assuming it is already deleted.", node.c_str());
    }
  }
  for (const auto& [node, changes] : cached.subDomains_) {
    if (changes.getStatus() == SLC_OpCode_NotModified) continue;
    SLCacheSubDomain& record = findOrCreateSubDomain(node);
    record.mergeSubDomainChildren(changes);
    if (!record.hasKeys()) deleteSubDomain(node);
  }

  const bool hiveIsGone = removedSubDomains_.contains(hive_) && findSubDomain(hive_) == nullptr;
  setTimeStamp();
  if (hiveIsGone) opCode_ = SLC_OpCode_Removed;
}

}  // namespace talvo::slcache
