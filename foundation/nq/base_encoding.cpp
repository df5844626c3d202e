#include "talvo/foundation/base_encoding.h"

#include <algorithm>
#include <string_view>

#include "foundation/nq/places.h"
#include "foundation/nq/sizes.h"
#include "foundation/util/codecs.h"
#include "os/base64.h"
#include "talvo/foundation/exceptions.h"

namespace talvo::nq {
namespace {

constexpr base64::Alphabet kEitherAlphabet =
    base64::kStandard.alsoReading('-', 62).alsoReading('_', 63);

// How a text is broken up. A length of 0 leaves it whole.
struct Lines {
  std::uint32_t length = 0;
  std::string_view separator;
};

// Runs a codec over the source's bytes, and reports whatever is thrown as that codec's failure.
template <typename Codec>
CMemBlob run(const IConstMem& source, std::uint32_t code, Place place, Codec codec) {
  try {
    return codec(std::string_view(reinterpret_cast<const char*>(source.data()), source.length()));
  } catch (const ChainedException& cause) {
    throwWithChain(code, place.file, place.line, cause);
  } catch (...) {
    throw SimpleException(code, place.file, place.line);
  }
}

// A blob of what `write` puts into a buffer of `room` bytes. It answers the end of its output.
template <typename Writer>
CMemBlob writeBlob(std::uint64_t room, Writer write) {
  CMemBlob blob(checkedSize(room, kAllocation));
  blob.resize(blob.capacity());
  char* begin = reinterpret_cast<char*>(blob.writeableData());
  blob.resize(static_cast<std::uint32_t>(write(begin) - begin));
  return blob;
}

// A terminated text of the `count` characters that `write` puts out in one run. They are written at
// the far end of the blob and then moved forward line by line, so encoders know nothing of lines.
template <typename Writer>
CMemBlob writeText(std::uint64_t count, Lines lines, Writer write) {
  const std::uint32_t breaks =
      lines.length > 0 && count > 0 ? (checkedSize(count, kAllocation) - 1) / lines.length : 0;
  const std::uint64_t gap =
      std::uint64_t{breaks} * checkedSize(lines.separator.size(), kAllocation);
  return writeBlob(gap + count + 1, [&](char* out) {
    char* line = out + gap;
    char* end = write(line);
    for (; out != line; line += lines.length) {
      out = std::copy(line, line + lines.length, out);
      out = std::ranges::copy(lines.separator, out).out;
    }
    *end = '\0';
    return end + 1;
  });
}

CMemBlob encodeHex(std::string_view bytes, std::uint32_t groupLength) {
  return writeText(2 * bytes.size(), {groupLength, " "}, [bytes](char* out) {
    for (const unsigned char byte : bytes) {
      *out++ = hexDigit(byte >> 4);
      *out++ = hexDigit(byte);
    }
    return out;
  });
}

CMemBlob decodeHex(std::string_view text) {
  return writeBlob((text.size() + 1) / 2, [text](char* out) {
    bool halfFilled = false;
    for (const char character : text) {
      const int value = hexDigitValue(character);
      if (value == kHexBadDigit) continue;
      if (halfFilled) {
        out[-1] = static_cast<char>(out[-1] | value);
      } else {
        *out++ = static_cast<char>(value << 4);
      }
      halfFilled = !halfFilled;
    }
    return out;
  });
}

Lines base64Lines(std::int32_t length, const char* separator) {
  if (length == 0 || separator == nullptr) return {};
  for (const char character : std::string_view(separator)) {
    // It would be decoded as data.
    if (kEitherAlphabet.value(character) != base64::Alphabet::kForeign) {
      nq_assert("false", kBase64Separator.file, kBase64Separator.line);
    }
  }
  return {static_cast<std::uint32_t>(std::max(length, 0)), separator};
}

CMemBlob encodeBase64(std::string_view bytes, Lines lines) {
  return writeText(base64::encodedLength(bytes.size()), lines,
                   [bytes](char* out) { return base64::encode(bytes, base64::kStandard, out); });
}

CMemBlob decodeBase64(std::string_view text) {
  return writeBlob(base64::maxDecodedLength(text.size()), [text](char* out) {
    base64::Decoder decoder(kEitherAlphabet, out);
    // Each run of digits ends at a foreign character, which the loop steps over.
    for (std::size_t at = 0; at < text.size(); ++at) at += decoder.feed(text.substr(at));
    return decoder.pendingDigits() == 1 ? out : decoder.finish();
  });
}

}  // namespace
}  // namespace talvo::nq

namespace nq = talvo::nq;

CMemBlob base16Encode(const IConstMem& source) {
  return nq::run(source, kNqEncodingFailed, nq::kBase16Encode,
                 [](std::string_view bytes) { return nq::encodeHex(bytes, 0); });
}

CMemBlob base16Encode(const IConstMem& source, std::uint32_t lineLength) {
  return nq::run(source, kNqEncodingFailed, nq::kBase16EncodeGroups,
                 [=](std::string_view bytes) { return nq::encodeHex(bytes, lineLength); });
}

CMemBlob base16Decode(const IConstMem& source) {
  return nq::run(source, kNqDecodingFailed, nq::kBase16Decode, nq::decodeHex);
}

CMemBlob base64Encode(const IConstMem& source, std::int32_t lineLength, const char* separator) {
  const nq::Lines lines = nq::base64Lines(lineLength, separator);
  return nq::run(source, kNqEncodingFailed, nq::kBase64Encode,
                 [=](std::string_view bytes) { return nq::encodeBase64(bytes, lines); });
}

CMemBlob base64Decode(const IConstMem& source) {
  return nq::run(source, kNqDecodingFailed, nq::kBase64Decode, nq::decodeBase64);
}
