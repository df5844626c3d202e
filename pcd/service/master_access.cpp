#include "pcd/service/master_access.h"

#include <utility>

#include "pcd/service/messages.h"
#include "pcd/service/status_mapping.h"

namespace talvo::pcd {
namespace {

constexpr char kStoreName[] = "master";

}  // namespace

void CloseStore(pcf::PCFClientSession* session) noexcept {
  PCFStatusToServiceStatus(pcf::PCFClientCloseSession(session, /*commit=*/false));
}

pcf::PCFClientResult createSession(MasterHandle& handle) {
  pcf::PCFClientSession* session = nullptr;
  const auto result = pcf::PCFClientCreateSession(&session);
  handle.reset(session);
  return result;
}

PCDServiceStatus MasterAccess::read(std::string& value, const char* key, const char* hive,
                                    std::uint32_t bufferSize) const {
  std::string found;
  auto result = pcf::PCFClientGetValueForKeyInSubDomain(session_, &found, bufferSize, key, hive);
  if (result == pcf::kOk) {
    value = std::move(found);
    if (!value.empty()) return kPCDSuccess;
    result = pcf::kNoKey;
  }
  log_.about(hive, key)(kKestraLogDebug, result == pcf::kNoKey ? kNoValue : kReadFailed, key, hive,
                        kStoreName, result);
  return PCFStatusToServiceStatus(result);
}

PCDServiceStatus MasterAccess::set(const char* value, const char* key, const char* hive) const {
  const auto result = pcf::PCFClientSetValueForKeyInSubDomain(session_, value, key, hive);
  if (result == pcf::kOk) {
    return commit(log_, kKestraLogDebug, "Failed to commit PCF in SetValueForKeyInSubDomain");
  }
  log_.about(hive, key)(kKestraLogDebug, kSetFailedIn, value, key, hive, kStoreName, result);
  return PCFStatusToServiceStatus(result);
}

PCDServiceStatus MasterAccess::removeKey(const char* key, const char* hive) const {
  const ServiceLogger log = log_.about(hive, key);
  const auto result = pcf::PCFClientRemoveKeyInSubDomain(session_, key, hive);
  if (result == pcf::kOk) {
    return commit(log, kKestraLogWarning, "Failed to commit PCF in RemoveKeyInSubDomain");
  }
  log(kKestraLogWarning, "Failed to remove key [%s] in hive [%s] from %s : %d", key, hive,
      kStoreName, result);
  return PCFStatusToServiceStatus(result);
}

PCDServiceStatus MasterAccess::removeHive(const char* hive) const {
  const auto result = pcf::PCFClientRemoveAllKeysInSubDomain(session_, hive);
  if (result == pcf::kOk) {
    return commit(log_, kKestraLogWarning, "Failed to commit PCF during RemoveAllKeysInSubDomain");
  }
  log_.about(hive)(kKestraLogWarning, kRemoveAllFailed, hive, result);
  return PCFStatusToServiceStatus(result);
}

PCDServiceStatus MasterAccess::listKeys(std::vector<std::string>& keys, const char* hive) const {
  return PCFStatusToServiceStatus(pcf::PCFClientAllKeysInSubDomain(session_, &keys, hive));
}

PCDServiceStatus MasterAccess::listHives(std::vector<std::string>& hives) const {
  return PCFStatusToServiceStatus(pcf::PCFClientAllSubDomains(session_, &hives));
}

PCDServiceStatus MasterAccess::commit(ServiceLogger log, std::int32_t level,
                                      const char* failureMessage) const {
  const auto result = pcf::PCFClientCommitSession(session_);
  if (result != pcf::kOk) log(level, "%s", failureMessage);
  return PCFStatusToServiceStatus(result);
}

}  // namespace talvo::pcd
