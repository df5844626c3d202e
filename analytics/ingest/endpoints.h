// What the client asks of the endpoint table. Each call finds, reads and verifies the table anew.
#pragma once

#include <string>

namespace talvo::qrm::analytics {

// The base address of the ingest service; empty when the table gives none.
std::string initIngestEndpoint();

bool isStageEnvironment();

}  // namespace talvo::qrm::analytics
