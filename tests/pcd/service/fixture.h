#pragma once

#include <string>
#include <vector>

#include "talvo/foundation.h"
#include "talvo/pcd.h"
#include "tests/support/sandbox.h"

namespace talvo::test {

inline const std::string kPayload = "{11111111-1111-1111-1111-111111111111}";
inline const std::string kDriver = "{22222222-2222-2222-2222-222222222222}";

inline std::string item(const std::string& key, const std::string& value) {
  return "<Data key=\"" + key + "\">" + value + "</Data>";
}

// A payload's configuration, whose file is named for the licensing code "L".
inline std::string configuration(const std::string& code, const std::string& items = "",
                                 const std::string& others = "") {
  return "<Configuration><Payload talvoCode=\"" + code + "\">" + item("LicensingCode", "L") +
         items + "</Payload>" + others + "</Configuration>";
}

// A host of the PCD service.
class PCDHost : public Sandbox {
 protected:
  using Names = std::vector<std::string>;

  // Drops the service, if this was its last holder, and gets it again.
  void restart(const char* configPath = nullptr) {
    service.reset();
    service.reset(PCDServiceGetShared(configPath));
  }

  std::string payloadFile(const std::string& code) const {
    return inTalvoFolder("/PCF/" + code + ".L.xml");
  }

  // The value, or the status in brackets.
  std::string read(const std::string& key, const std::string& hive, PCDStoreKind store,
                   bool fresh = false, std::uint32_t size = 64) {
    char buffer[64] = "untouched";
    const PCDServiceStatus status = PCDServiceValueForKeyInSubDomain(
        service.get(), buffer, size, key.c_str(), hive.c_str(), store, fresh);
    if (status == 0) return buffer;
    EXPECT_STREQ(buffer, "untouched");
    return '[' + std::to_string(status) + ']';
  }

  PCDServiceStatus set(const std::string& value, const std::string& key, const std::string& hive,
                       PCDStoreKind store) {
    return PCDServiceSetValueForKeyInSubDomain(service.get(), value.c_str(), key.c_str(),
                                               hive.c_str(), store);
  }

  KestraRef<_KestraPCDService> service{PCDServiceGetShared(nullptr)};
};

}  // namespace talvo::test
