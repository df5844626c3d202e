// The places that exceptions and assertions name. Hosts tell failures apart by them, so they are
// fixed and do not follow the source files.
#pragma once

#include <cstdint>

namespace talvo::nq {

struct Place {
  const char* file;
  std::int32_t line;
};

inline constexpr char kAssertFile[] = "NQ_Assert";
inline constexpr Place kAssertionReport{kAssertFile, 46};

inline constexpr char kExceptionFile[] = "NQ_Exception";
inline constexpr Place kPastChainEnd{kExceptionFile, 173};

inline constexpr char kMemoryFile[] = "NQ_MemImpl";
inline constexpr Place kAllocation{kMemoryFile, 90};
inline constexpr Place kReallocation{kMemoryFile, 97};

inline constexpr char kEncodingFile[] = "BaseEncoding";
inline constexpr Place kBase16Encode{kEncodingFile, 101};
inline constexpr Place kBase16EncodeGroups{kEncodingFile, 138};
inline constexpr Place kBase16Decode{kEncodingFile, 199};
inline constexpr Place kBase64Separator{kEncodingFile, 339};
inline constexpr Place kBase64Encode{kEncodingFile, 357};
inline constexpr Place kBase64Decode{kEncodingFile, 445};

}  // namespace talvo::nq
