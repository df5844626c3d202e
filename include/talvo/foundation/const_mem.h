// Read-only regions of memory.
#pragma once

#include <cstdint>

#include "talvo/export.h"
#include "talvo/foundation/allocation.h"

class CMemBlob;

class TALVO_API VirtualDestructor {
 public:
  virtual ~VirtualDestructor();
};

// Any run of bytes. A host may derive its own, and hand it to blobs, data sources and codecs.
class TALVO_API IConstMem : public VirtualDestructor {
 public:
  // May be null for an empty region.
  virtual const unsigned char* data() const = 0;
  virtual std::uint32_t length() const = 0;

  // The order is not that of a dictionary: a shorter region is less, whatever it holds. Regions of
  // one length compare by their first different byte.
  bool operator==(const IConstMem& other) const;
  bool operator<(const IConstMem& other) const;
  bool operator<=(const IConstMem& other) const;
  bool equals(const void* bytes, std::uint32_t count) const;
  bool less(const void* bytes, std::uint32_t count) const;

  // The destination must have room for length() bytes.
  void copyTo(void* destination) const;

  // A new blob that holds exactly both regions. Throws kNqAllocationFailed when their lengths add
  // up to more than a length can hold.
  CMemBlob operator+(const IConstMem& other) const;
};

// A region that somebody else owns, and keeps for as long as this is used.
class TALVO_API CConstMem : public CBase, public IConstMem {
 public:
  CConstMem() = default;
  CConstMem(const void* bytes, std::uint32_t count);

  const unsigned char* data() const override;
  std::uint32_t length() const override;

 private:
  const unsigned char* data_ = nullptr;
  std::uint32_t length_ = 0;
};
