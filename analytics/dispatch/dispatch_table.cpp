#include "analytics/dispatch/dispatch_table.h"

#include "analytics/dispatch/signature.h"
#include "analytics/dispatch/versions.h"
#include "analytics/log/loggers.h"
#include "foundation/util/codecs.h"
#include "foundation/util/strings.h"
#include "foundation/util/xml.h"

namespace talvo::qrm::analytics {
namespace {

constexpr std::string_view kNewestVersion = "1.0";
constexpr const char* kTableElement = "DispatchTable";

// Logs why the table is refused, and answers false.
TALVO_PRINTF(1, 2) bool refuse(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  dispatchLog().logMessage(LogFacade::Level::error, kDispatchComponent, format, arguments);
  va_end(arguments);
  return false;
}

bool parse(std::string_view text, TiXmlDocument& document, TiXmlEncoding encoding) {
  return parseXml(text, document, encoding) ||
         refuse("Invalid dispatchTableDoc xml-%s.", document.ErrorDesc());
}

bool isPresent(const char* version, const char* tag) {
  if (version == nullptr) return refuse("Failed to get version attribute for the %s tag.", tag);
  return *version != '\0' || refuse("Got empty version attribute for the %s tag.", tag);
}

// What the messages may quote of a text that `origin` may have written.
const char* shown(const char* content, TableOrigin origin) {
  return origin == TableOrigin::ours ? content : "";
}

bool holdsKnownTable(const TiXmlNode& parent, TableOrigin origin) {
  const char* version = nullptr;
  getChildElementAttribute(&parent, kTableElement, "version", &version);
  if (!isPresent(version, kTableElement)) return false;
  return compareVersions(kNewestVersion, version) >= 0 ||
         refuse("This version of Dorn client can't handle dispatch table with version-%s.",
                shown(version, origin));
}

// Nothing in the document is trusted yet. Its form only decides whether to verify at all.
bool readSignature(std::string_view text, TableOrigin origin, std::string& signature) {
  TiXmlDocument document;
  if (!parse(text, document, TIXML_ENCODING_UNKNOWN)) return false;
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr) return refuse("Invalid dispatchTableDoc xml-NULL ROOT.");
  if (root->ValueStr() != "DispatchInfo") {
    return refuse("Invalid dispatchTableDoc xml-root is [%s].", shown(root->Value(), origin));
  }
  if (!holdsKnownTable(*root, origin) || !isPresent(root->Attribute("version"), root->Value()))
    return false;

  const char* encoded = nullptr;
  if (!getChildElementText(root, "DTSignature", &encoded)) {
    return refuse("Failed to get dispatch table signature.");
  }
  if (*encoded == '\0') return refuse("Got empty dispatch table signature.");
  return base64DecodeToString(encoded, stringLength(encoded), signature) > 0 ||
         refuse("Failed to base64 decode the signature present in dispatch table.");
}

bool findSignedBytes(std::string_view text, std::string_view& bytes) {
  constexpr std::string_view kBegin = "<DispatchTable";
  constexpr std::string_view kEnd = "</DispatchTable>";
  const std::size_t begin = text.find(kBegin);
  const std::size_t end = text.find(kEnd);
  if (end == std::string_view::npos || begin > end || begin != text.rfind(kBegin) ||
      end != text.rfind(kEnd)) {
    return refuse("Couldnot find proper formated DispatchTable tag.");
  }
  bytes = text.substr(begin, end + kEnd.size() - begin);
  return true;
}

DispatchStatus verify(std::string_view bytes, std::string_view signature) {
  Sha256Digest digest{};
  if (const DispatchStatus status = computeSha256(bytes, digest); status != kDispatchOk) {
    refuse("Failed to generate Message Digest of the dispatch table.");
    return status;
  }
  const DispatchStatus status = verifyTableSignature(signature, digest);
  if (status != kDispatchOk) refuse("Failed to verify dispatch table file signature.");
  return status;
}

DispatchStatus fillEndpointMap(EndpointMap& map, const TiXmlElement& table) {
  for (const TiXmlElement* endpoint = table.FirstChildElement(); endpoint != nullptr;
       endpoint = endpoint->NextSiblingElement()) {
    const std::string_view address = orEmpty(endpoint->GetText());
    if (endpoint->ValueStr().empty() || address.empty()) {
      dispatchLog().info(kDispatchComponent,
                         "Dispatch table- Got empty string end point node name or value.");
      return kDispatchMalformed;
    }
    map[endpoint->ValueStr()] = address;
  }
  return kDispatchOk;
}

DispatchStatus fillTables(EndpointTables& tables, const TiXmlElement& dispatchTable) {
  DispatchStatus status = kDispatchOk;
  for (const TiXmlElement* table = dispatchTable.FirstChildElement("Table");
       table != nullptr && status == kDispatchOk; table = table->NextSiblingElement("Table")) {
    const std::string scope = orEmpty(table->Attribute("scope"));
    if (scope.empty()) {
      refuse("Dispatch table scope is empty or null.");
      status = kDispatchMismatch;
    } else if (scope == "GM" || scope == "PR") {
      status = fillEndpointMap(scope == "GM" ? tables.gm : tables.pr, *table);
    } else {
      dispatchLog().debug(kDispatchComponent, "Unrecognized dispatch table scope -[%s]",
                          scope.c_str());
    }
  }
  return status;
}

// The element that the parser sees in the whole file need not be the signed one, which may lie in
// a comment. So the verified bytes are parsed on their own, and not even their encoding is taken
// from what surrounds them.
DispatchStatus readVerifiedBytes(std::string_view bytes, EndpointTables& tables) {
  TiXmlDocument document;
  if (!parse(bytes, document, TIXML_ENCODING_UTF8)) return kDispatchMalformed;
  const TiXmlElement* dispatchTable = findChildElement(&document, kTableElement);
  if (dispatchTable == nullptr) {
    refuse("Dispatch table element is NULL.");
    return kDispatchMismatch;
  }
  // What was signed may be quoted, wherever the file lies.
  return holdsKnownTable(document, TableOrigin::ours) ? fillTables(tables, *dispatchTable)
                                                      : kDispatchMalformed;
}

}  // namespace

DispatchStatus readDispatchTable(std::string_view text, TableOrigin origin,
                                 EndpointTables& tables) {
  std::string signature;
  std::string_view bytes;
  if (!readSignature(text, origin, signature) || !findSignedBytes(text, bytes)) {
    return kDispatchMalformed;
  }
  const DispatchStatus status = verify(bytes, signature);
  return status == kDispatchOk ? readVerifiedBytes(bytes, tables) : status;
}

}  // namespace talvo::qrm::analytics
