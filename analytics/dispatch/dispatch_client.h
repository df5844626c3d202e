// Where the services live, according to the signed endpoint table. Every session finds, reads and
// verifies the table anew. A table that fails its check is passed over, as if it were not there,
// for one in a later place. Sessions share nothing; each is for one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analytics/dispatch/dispatch_status.h"
#include "analytics/dispatch/dispatch_table.h"
#include "os/file_system.h"

namespace talvo::qrm::analytics {

enum DispatchScope : int {
  kScopeFromLeid = 0,  // The identifier ends in "GM" or "PR".
  kScopePR = 1,
  kScopeGM = 2,
};

// Where a table was found, in the order of the search.
enum class TablePlace : int {
  besideHost = 0,  // In the host's resource folder.
  z3 = 1,          // In "Z3" beside that folder.
  talvo = 2,       // In the machine's Talvo folder.
};

// The file that a session's tables were read from, as it was just before the read.
struct TableFile {
  std::string path;
  os::FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t modified = 0;

  // Whether the path now names another file, or none, or this one with another size or time.
  bool hasChanged() const;
};

class DispatchClient {
 public:
  DispatchClient() = default;
  virtual ~DispatchClient() = default;

  DispatchClient(const DispatchClient&) = delete;
  DispatchClient& operator=(const DispatchClient&) = delete;

  DispatchStatus init(const char* leid, int scope);
  DispatchStatus loadDispatchTable();

  // A number that is no DispatchScope is accepted, and then no name has an address.
  DispatchStatus setScope(const char* leid, int scope);

  // See DispatchGetEndpointAddr.
  DispatchStatus getEndpointAddr(const char* name, char** buffer, int& length) const;

  // Empty until a table has been loaded.
  const std::optional<TableFile>& tableFile() const { return tableFile_; }

 private:
  EndpointTables tables_;
  std::optional<TableFile> tableFile_;
  const EndpointMap* currentTable_ = nullptr;
};

// Looks in the host's resource folder, in "Z3" beside it, and then in the machine's Talvo folder,
// beginning at `place`, which is then where the table was found.
DispatchStatus findDispatchTable(const std::string& resourceFolder, std::string& path,
                                 TablePlace& place);

// A session that the caller destroys with DispatchDestroySession. Null without a valid table, and
// for a `leid` that names no scope when it has to.
DispatchClient* DispatchCreateSession(const char* leid, int scope) noexcept;

// Stores the length of the name's address, which is 0 when it has none. Unless `buffer` or
// `*buffer` is null, also copies the address and its terminator, for which there must be room.
// kDispatchInvalidArgument for any other null argument.
DispatchStatus DispatchGetEndpointAddr(const DispatchClient* session, const char* name,
                                       char** buffer, int* length) noexcept;

// Destroys the session, if there is one, and clears the pointer.
DispatchStatus DispatchDestroySession(DispatchClient** session) noexcept;

}  // namespace talvo::qrm::analytics
