// What the client takes from the endpoint table.
#pragma once

#include <optional>
#include <string>

#include "analytics/dispatch/dispatch_client.h"

namespace talvo::qrm::analytics {

// Reads the table once, and again only when the file that the table came from has changed. One
// thread at a time, except for ingestAddress once the table has been read.
class EndpointTable {
 public:
  // Reads the table for the first time.
  void read();

  // The base address of the ingest service, as the first read found it; empty when the table gave
  // none.
  const std::string& ingestAddress() const { return ingestAddress_; }

  // Whether the table has an "IsStage" entry.
  bool isStageEnvironment();

 private:
  void take(const DispatchClient& session);

  std::string ingestAddress_;
  bool isStage_ = false;
  std::optional<TableFile> file_;
};

}  // namespace talvo::qrm::analytics
