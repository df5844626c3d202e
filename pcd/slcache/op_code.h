// What this handle has done to a document, a node or a key since it read the file.
#pragma once

#include <cstdint>

namespace talvo::slcache {

enum OpCode : std::int32_t {
  SLC_OpCode_NotModified = 0,
  SLC_OpCode_New = 1,      // Created, and nothing set in it yet.
  SLC_OpCode_Added = 2,    // Created, or created again after a removal.
  SLC_OpCode_Updated = 3,  // Read from the file and changed.
  SLC_OpCode_Removed = 4,
};

constexpr OpCode afterSet(OpCode before) {
  const bool fromFile = before == SLC_OpCode_NotModified || before == SLC_OpCode_Updated;
  return fromFile ? SLC_OpCode_Updated : SLC_OpCode_Added;
}

// Records a set that succeeded.
constexpr void updateOpCodes(auto&... codes) {
  ((codes = afterSet(codes)), ...);
}

constexpr bool isAddedOrUpdated(OpCode code) {
  return code == SLC_OpCode_Added || code == SLC_OpCode_Updated;
}

}  // namespace talvo::slcache
