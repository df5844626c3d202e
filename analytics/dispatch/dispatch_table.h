// The file "dispatchtable.xml":
//
//   <DispatchInfo version="1.0">
//     <DispatchTable version="1.0">
//       <Table scope="GM"><IngestAnalytics>https://...</IngestAnalytics></Table>
//     </DispatchTable>
//     <DTSignature>base64</DTSignature>
//   </DispatchInfo>
//
// The signature covers the bytes of the DispatchTable element, exactly as they are stored.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "analytics/dispatch/dispatch_status.h"

namespace talvo::qrm::analytics {

// From an endpoint's name to its address.
using EndpointMap = std::map<std::string, std::string, std::less<>>;

struct EndpointTables {
  EndpointMap gm;
  EndpointMap pr;
};

// Whether what an unverified file holds may go into the log, which its readers may not be the
// readers of the file: not where another user may have written it or put it there.
enum class TableOrigin { ours, others };

// Checks the file's text and its signature, and only then adds its entries to the tables.
DispatchStatus readDispatchTable(std::string_view text, TableOrigin origin, EndpointTables& tables);

}  // namespace talvo::qrm::analytics
