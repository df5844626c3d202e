#include "pcd/pcf/session.h"

#include <algorithm>
#include <utility>

#include "pcd/pcf/config_folder.h"
#include "pcd/pcf/config_reader.h"
#include "pcd/pcf/config_text.h"
#include "pcd/pcf/config_writer.h"
#include "pcd/pcf/utf8.h"

namespace talvo::pcf {
namespace {

// A value must be shorter than this to name a file, and to be the mirror copy's path.
constexpr std::uint32_t kCodeSize = 64;
constexpr std::uint32_t kMirrorPathSize = 260;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

PCFClientResult PCFClientSession::loadConfigXML(const std::string& path, bool merge,
                                                bool followDriver) {
  // The host chose this path. The files that we find ourselves are not reached through links.
  const PCFClientResult result = loadFile(path, merge, os::Links::follow);
  if (result == kOk && followDriver) loadDriverOf(payloadCodeOfFile(path), merge);
  return result;
}

PCFClientResult PCFClientSession::getValue(std::string* value, std::uint32_t size,
                                           std::string_view key, std::string_view subDomain) {
  if (value == nullptr || size == 0 || key.empty() || subDomain.empty()) return kInvalidArgument;
  if (ensureSubDomainLoaded(subDomain) != kOk) return kNotFound;

  const std::string* found = layers_.find(key, subDomain);
  value->clear();
  if (found == nullptr) return kNoKey;
  if (found->size() >= size) return kValueTooLong;
  *value = *found;
  return kOk;
}

PCFClientResult PCFClientSession::setValue(const std::string& value, const std::string& key,
                                           const std::string& subDomain) {
  if (value.empty() || key.empty() || subDomain.empty()) return kInvalidArgument;
  // The file is UTF-8, and could not give other bytes back.
  if (!isValidUtf8(value) || !isValidUtf8(key)) return kInvalidArgument;
  const PCFClientResult loaded = ensureSubDomainLoaded(subDomain);
  if (loaded == kOk) layers_.set(value, key, subDomain);
  return loaded;
}

PCFClientResult PCFClientSession::removeKey(std::string_view key, std::string_view subDomain) {
  if (key.empty() || subDomain.empty()) return kInvalidArgument;
  if (ensureSubDomainLoaded(subDomain) != kOk) return kNoKey;
  layers_.remove(key, subDomain);
  return kOk;
}

PCFClientResult PCFClientSession::removeAllKeys(std::string_view subDomain) {
  if (subDomain.empty()) return kInvalidArgument;
  if (ensureSubDomainLoaded(subDomain) != kOk) return kNoKey;
  layers_.removeAll(subDomain);
  return kOk;
}

PCFClientResult PCFClientSession::allKeys(std::vector<std::string>* keys,
                                          std::string_view subDomain) {
  if (keys == nullptr || subDomain.empty()) return kInvalidArgument;
  keys->clear();
  if (ensureSubDomainLoaded(subDomain) == kOk) *keys = layers_.keys(subDomain);
  return kOk;
}

PCFClientResult PCFClientSession::allSubDomains(std::vector<std::string>* subDomains) const {
  if (subDomains == nullptr) return kInvalidArgument;
  *subDomains = layers_.subDomains();
  return kOk;
}

PCFClientResult PCFClientSession::commit() {
  PCFClientResult result = kOk;
  for (const LayerStack::File& file : layers_.files()) {
    if (commitFile(file) != kOk) result = kWriteFailed;
  }
  return result;
}

PCFClientResult PCFClientSession::loadFile(const std::string& path, bool merge, os::Links links) {
  if (path.empty()) return kInvalidArgument;
  if (!os::exists(path)) return kNotFound;
  Configuration file;
  const PCFClientResult read = readConfigFile(path, links, file, codeFromDefaultKey_);
  if (read != kOk) return read;

  std::string payloadCode = file.payloadCode;
  layers_.mergeIntoStore(std::move(file), merge);
  loadedFiles_.try_emplace(path, std::move(payloadCode));
  return kOk;
}

void PCFClientSession::loadDriverOf(const std::string& payloadCode, bool merge) {
  const std::string driver = driverPayloadOf(payloadCode);
  if (driver.empty() || contains(payloadCode, driver)) return;
  // A payload is of use without its driver, so a failure here is none of the load's.
  loadFile(makeConfigFilePath(driver, driverLeidOf(payloadCode)), merge, os::Links::noFollow);
}

PCFClientResult PCFClientSession::ensureSubDomainLoaded(std::string_view subDomain) {
  if (isSubDomainKnown(subDomain)) return kOk;
  const auto entries = listConfigFolder();
  if (!entries) return kNotFound;

  for (const auto& [name, path] : *entries) {
    if (!contains(name, subDomain)) continue;
    const std::string payloadCode = name.substr(0, name.find('.'));
    return isSubDomainKnown(payloadCode) ? kOk : loadFile(path, false, os::Links::noFollow);
  }
  return kNotFound;
}

bool PCFClientSession::isSubDomainKnown(std::string_view name) const {
  const auto codeHasName = [name](const auto& file) { return contains(file.second, name); };
  return layers_.holds(name) || std::ranges::any_of(loadedFiles_, codeHasName);
}

PCFClientResult PCFClientSession::commitFile(const LayerStack::File& file) {
  const std::string& code = file.content.payloadCode;
  makePCFFolder();
  if (file.emptied) return deleteConfigFiles(code);

  const std::string text = serializeLayer(file.content);
  const std::string path = makeConfigFilePath(code, licensingCodeOf(code));
  if (text.empty() || path.empty()) return kWriteFailed;
  if (writeConfigText(path, text) != kOk) return kWriteFailed;
  return writeMirrorCopy(valueOrEmpty(kMirrorPathSize, "KestraConfigPath", code), text);
}

std::string PCFClientSession::payloadCodeOfFile(std::string_view path) const {
  const auto file = loadedFiles_.find(path);
  return file != loadedFiles_.end() ? file->second : "";
}

std::string PCFClientSession::driverPayloadOf(std::string_view subDomain) {
  return valueOrEmpty(kCodeSize, "DefaultDriverPayload", subDomain);
}

std::string PCFClientSession::driverLeidOf(std::string_view subDomain) {
  return valueOrEmpty(kCodeSize, "driverLEID", subDomain);
}

std::string PCFClientSession::licensingCodeOf(std::string_view subDomain) {
  return valueOrEmpty(kCodeSize, "LicensingCode", subDomain);
}

std::string PCFClientSession::valueOrEmpty(std::uint32_t size, std::string_view key,
                                           std::string_view subDomain) {
  std::string value;
  getValue(&value, size, key, subDomain);
  return value;
}

}  // namespace talvo::pcf
