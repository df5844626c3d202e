// The fixture of the master store's tests.
#pragma once

#include <string>
#include <vector>

#include "pcd/pcf/client.h"
#include "tests/support/sandbox.h"

namespace talvo::test {

inline const std::string kAlpha = "{AAAAAAAA-0000-0000-0000-000000000001}";
inline const std::string kBeta = "{BBBBBBBB-0000-0000-0000-000000000002}";

inline std::string item(const std::string& key, const std::string& value) {
  return "<Data key='" + key + "'>" + value + "</Data>";
}

inline std::string other(const std::string& code, const std::string& items) {
  return "<Other talvoCode='" + code + "'>" + items + "</Other>";
}

inline std::string document(const std::string& code, const std::string& items,
                            const std::string& others = "") {
  return "<Configuration><Payload talvoCode='" + code + "'>" + items + "</Payload>" + others +
         "</Configuration>";
}

// A session that is closed without a commit.
class Session {
 public:
  Session() { EXPECT_EQ(pcf::PCFClientCreateSession(&handle_), 0); }
  ~Session() { EXPECT_EQ(pcf::PCFClientCloseSession(handle_, false), 0); }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pcf::PCFClientSession* handle() const { return handle_; }

  int load(const std::string& path, bool merge = false, bool followDriver = false) {
    return pcf::PCFClientLoadConfigXML(handle_, path.c_str(), merge, followDriver);
  }

  // The value, or a failure in the form "error 10".
  std::string get(const std::string& hive, const std::string& key,
                  std::uint32_t size = 0xFFFFFFFF) {
    std::string value;
    const int result =
        pcf::PCFClientGetValueForKeyInSubDomain(handle_, &value, size, key.c_str(), hive.c_str());
    return result == 0 ? value : "error " + std::to_string(result);
  }

  int set(const std::string& hive, const std::string& key, const std::string& value) {
    return pcf::PCFClientSetValueForKeyInSubDomain(handle_, value.c_str(), key.c_str(),
                                                   hive.c_str());
  }

  int remove(const std::string& hive, const std::string& key) {
    return pcf::PCFClientRemoveKeyInSubDomain(handle_, key.c_str(), hive.c_str());
  }

  int removeAll(const std::string& hive) {
    return pcf::PCFClientRemoveAllKeysInSubDomain(handle_, hive.c_str());
  }

  std::vector<std::string> keys(const std::string& hive) {
    std::vector<std::string> list = {"stale"};
    EXPECT_EQ(pcf::PCFClientAllKeysInSubDomain(handle_, &list, hive.c_str()), 0);
    return list;
  }

  std::vector<std::string> hives() {
    std::vector<std::string> list = {"stale"};
    EXPECT_EQ(pcf::PCFClientAllSubDomains(handle_, &list), 0);
    return list;
  }

  int commit() { return pcf::PCFClientCommitSession(handle_); }

  // Sets a value and commits it.
  int store(const std::string& hive, const std::string& key, const std::string& value) {
    EXPECT_EQ(set(hive, key, value), 0);
    return commit();
  }

 private:
  pcf::PCFClientSession* handle_ = nullptr;
};

class MasterStore : public Sandbox {
 protected:
  std::string folder() const { return inTalvoFolder("/PCF"); }
  std::string fileOf(const std::string& code) const { return folder() + '/' + code + ".LE.xml"; }

  // Installs a payload with the licensing code "LE", and answers its file.
  std::string install(const std::string& code, const std::string& items = "",
                      const std::string& others = "") const {
    writeFile(fileOf(code), document(code, item("LicensingCode", "LE") + items, others));
    return fileOf(code);
  }
};

}  // namespace talvo::test
