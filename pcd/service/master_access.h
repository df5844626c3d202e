#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pcd/pcf/client.h"
#include "pcd/service/service_logger.h"
#include "talvo/pcd/status.h"

namespace talvo::pcd {

// Closes without a commit.
void CloseStore(pcf::PCFClientSession* session) noexcept;

struct MasterCloser {
  void operator()(pcf::PCFClientSession* session) const { CloseStore(session); }
};
using MasterHandle = std::unique_ptr<pcf::PCFClientSession, MasterCloser>;

// A new, empty session in `handle`.
pcf::PCFClientResult createSession(MasterHandle& handle);

// One operation of the service on the master store: the call, its commit, its messages and its
// status. A null session is passed on, and the store refuses it.
class MasterAccess {
 public:
  MasterAccess(pcf::PCFClientSession* session, ServiceLogger log) : session_(session), log_(log) {}

  PCDServiceStatus read(std::string& value, const char* key, const char* hive,
                        std::uint32_t bufferSize) const;
  PCDServiceStatus set(const char* value, const char* key, const char* hive) const;
  PCDServiceStatus removeKey(const char* key, const char* hive) const;
  PCDServiceStatus removeHive(const char* hive) const;
  PCDServiceStatus listKeys(std::vector<std::string>& keys, const char* hive) const;
  PCDServiceStatus listHives(std::vector<std::string>& hives) const;

 private:
  PCDServiceStatus commit(ServiceLogger log, std::int32_t level, const char* failureMessage) const;

  pcf::PCFClientSession* session_;
  ServiceLogger log_;
};

}  // namespace talvo::pcd
