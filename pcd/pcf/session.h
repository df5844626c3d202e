#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_system.h"
#include "pcd/pcf/items.h"
#include "pcd/pcf/layer_stack.h"
#include "pcd/pcf/result.h"
#include "pcd/pcf/store_semaphore.h"

namespace talvo::pcf {

// The payload files that one client has loaded, with its changes to them. It has no lock of its
// own: the functions of client.h, which describes the operations, hold the semaphore around each.
class PCFClientSession {
 public:
  explicit PCFClientSession(std::chrono::milliseconds patience = kSemaphorePatience)
      : semaphore_(patience) {}

  const SemaphoreShare& semaphore() const { return semaphore_; }
  bool codeFromDefaultKey() const { return codeFromDefaultKey_; }

  PCFClientResult loadConfigXML(const std::string& path, bool merge, bool followDriver);
  PCFClientResult getValue(std::string* value, std::uint32_t size, std::string_view key,
                           std::string_view subDomain);
  PCFClientResult setValue(const std::string& value, const std::string& key,
                           const std::string& subDomain);
  PCFClientResult removeKey(std::string_view key, std::string_view subDomain);
  PCFClientResult removeAllKeys(std::string_view subDomain);
  PCFClientResult allKeys(std::vector<std::string>* keys, std::string_view subDomain);
  PCFClientResult allSubDomains(std::vector<std::string>* subDomains) const;
  PCFClientResult commit();

 private:
  PCFClientResult loadFile(const std::string& path, bool merge, os::Links links);
  void loadDriverOf(const std::string& payloadCode, bool merge);
  PCFClientResult ensureSubDomainLoaded(std::string_view subDomain);
  bool isSubDomainKnown(std::string_view name) const;
  PCFClientResult commitFile(const LayerStack::File& file);

  // These answer the empty string for what is missing or too long.
  std::string payloadCodeOfFile(std::string_view path) const;
  std::string driverPayloadOf(std::string_view subDomain);
  std::string driverLeidOf(std::string_view subDomain);
  std::string licensingCodeOf(std::string_view subDomain);
  std::string valueOrEmpty(std::uint32_t size, std::string_view key, std::string_view subDomain);

  SemaphoreShare semaphore_;
  LayerStack layers_;
  ByName<std::string> loadedFiles_;  // From each path to the payload code first found there.
  bool codeFromDefaultKey_ = false;
};

}  // namespace talvo::pcf
