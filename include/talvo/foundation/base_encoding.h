// Base16 and base64 (RFC 4648) over regions of memory. Any thread may call these.
//
// An encoding ends in a NUL that counts in its length; a decoding holds the bytes alone. Decoders
// skip whatever is not a digit, so no text is an error to them.
//
// A failure is thrown as a SimpleException with the code kNqEncodingFailed or kNqDecodingFailed. A
// ChainedException from the source or the result is its cause: kNqAllocationFailed, for one, when
// the encoding is too long for a blob. Want of memory ends the process where it does for any blob.
#pragma once

#include <cstdint>

#include "talvo/export.h"
#include "talvo/foundation/const_mem.h"
#include "talvo/foundation/mem_blob.h"

// Upper-case digits.
TALVO_API CMemBlob base16Encode(const IConstMem& source);
// The same with a blank between groups of `lineLength` digits; 0 means no groups.
TALVO_API CMemBlob base16Encode(const IConstMem& source, std::uint32_t lineLength);

// Reads digits of either case. A last digit without a partner is the high half of a byte.
TALVO_API CMemBlob base16Decode(const IConstMem& source);

// The standard alphabet, padded. With a positive length and a separator, that stands between lines
// of `lineLength` characters. Unless the length is 0, a separator that holds a character which
// base64Decode reads ends the process.
TALVO_API CMemBlob base64Encode(const IConstMem& source, std::int32_t lineLength = 0,
                                const char* separator = nullptr);

// Reads the standard and the URL-safe alphabet. Padding is skipped too, and ends nothing. When one
// character is left over from the groups of four, the whole result is empty.
TALVO_API CMemBlob base64Decode(const IConstMem& source);
