// A growable run of bytes whose copies and views share their storage until one of them is written.
//
// Blobs that share a storage are used by one thread at a time, even to be read or copied.
//
// When the bytes of a storage cannot be allocated, the process ends; so it does on any want of
// memory in `resize` and `reserve`. Any other failure is thrown as a SimpleException with the code
// kNqAllocationFailed and leaves the blob as it was. A size beyond 32 bits is such a failure.
#pragma once

#include <cstdint>

#include "talvo/export.h"
#include "talvo/foundation/allocation.h"
#include "talvo/foundation/const_mem.h"
#include "talvo/foundation/ref_count.h"

class TALVO_API CMemBlob : public CBase, public IConstMem {
 public:
  class CMemBlobValue;
  class CByteProxy;

  // A storage grows by multiples of its step. A step of 0 means this one.
  static constexpr std::uint32_t kDefaultStep = 64;

  // An empty blob with room for `capacity` bytes. With a step, write none as 0u: a bare 0 could
  // also be the null pointer of the next form.
  explicit CMemBlob(std::uint32_t capacity = 0, std::uint32_t step = kDefaultStep);

  // A copy of the bytes, or of at most `limit` of them from `start` on. Here and below, a start
  // beyond the end gives an empty blob.
  CMemBlob(const void* bytes, std::uint32_t count, std::uint32_t step = kDefaultStep);
  CMemBlob(const void* bytes, std::uint32_t count, std::uint32_t start, std::uint32_t limit,
           std::uint32_t step = kDefaultStep);

  // These share the storage of a source that is a CMemBlob, and copy any other.
  explicit CMemBlob(const IConstMem& source, std::uint32_t step = kDefaultStep);
  CMemBlob(const IConstMem& source, std::uint32_t start, std::uint32_t limit,
           std::uint32_t step = kDefaultStep);

  // These share the source's storage, and with it its step, unless they come out empty.
  CMemBlob(const CMemBlob& source, std::uint32_t step = kDefaultStep);
  CMemBlob(const CMemBlob& source, std::uint32_t start, std::uint32_t limit,
           std::uint32_t step = kDefaultStep);

  ~CMemBlob() override;

  CMemBlob& operator=(const IConstMem& source);
  CMemBlob& operator=(const CMemBlob& source);
  void swap(CMemBlob& other) noexcept;

  // Valid until the blob changes.
  const unsigned char* data() const override;
  std::uint32_t length() const override;
  // The size of the storage; while that is shared, the length.
  std::uint32_t capacity() const;

  // Leaves a shared storage first. Write through it only until the blob changes or is copied.
  unsigned char* writeableData();
  void setAllBytesTo(unsigned char byte);

  // The index must be below the length. Nothing checks it.
  CByteProxy operator[](std::uint32_t index);
  unsigned char operator[](std::uint32_t index) const;

  // Both keep the step. The bytes may be the blob's own; `clear` gives up the storage.
  void copyFrom(const void* bytes, std::uint32_t count);
  void clear();

  // What is appended may be the blob itself, or any part of its storage.
  void append(const void* bytes, std::uint32_t count);
  void append(const IConstMem& source);
  void append(unsigned char byte);
  CMemBlob& operator+=(const IConstMem& source);
  CMemBlob& operator+=(unsigned char byte);
  CMemBlob operator+(const IConstMem& other) const;

  // Added bytes take the fill, and without one are not initialised. A shorter length keeps the
  // storage, except 0, which clears.
  void resize(std::uint32_t length) noexcept;
  void resize(std::uint32_t length, unsigned char fill) noexcept;
  // Raises a smaller capacity to exactly this one.
  void reserve(std::uint32_t capacity) noexcept;
  // Moves to a storage of its own, of the length or of `minimum` bytes, whichever is more.
  void detach(std::uint32_t minimum = 0);
  // Makes a storage that is not shared fit the length exactly.
  void shrink();

 private:
  void init(const void* bytes, std::uint32_t count, std::uint32_t start, std::uint32_t limit,
            std::uint32_t step);
  void init(const CMemBlob& source, std::uint32_t start, std::uint32_t limit, std::uint32_t step);
  void use(CMemBlobValue* storage, std::uint32_t offset, std::uint32_t length) noexcept;
  void makeRoom(std::uint32_t length);

  std::uint32_t offset_ = 0;
  std::uint32_t length_ = 0;
  CMemBlobValue* storage_ = nullptr;  // One reference. Never null once constructed.
};

// The storage of one or more blobs.
class TALVO_API CMemBlob::CMemBlobValue : public CBase, public CRefCount {
 public:
  CMemBlobValue(std::uint32_t capacity, std::uint32_t step) noexcept;

  // Null while the capacity is 0.
  unsigned char* bytes() const { return bytes_; }
  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t step() const { return step_; }

 private:
  friend class CMemBlob;

  ~CMemBlobValue() override;

  bool holds(const void* byte) const;
  void growTo(std::uint32_t capacity);
  void growInStepsBeyond(std::uint32_t size);

  unsigned char* bytes_;
  std::uint32_t capacity_;
  std::uint32_t step_;
};

// One byte of a blob. Reading it never copies the storage; assigning to it leaves a shared one.
class TALVO_API CMemBlob::CByteProxy {
 public:
  CByteProxy(CMemBlob& blob, std::uint32_t index) : blob_(&blob), index_(index) {}
  CByteProxy(const CByteProxy&) = default;

  operator unsigned char() const;
  CByteProxy& operator=(unsigned char byte);
  CByteProxy& operator=(const CByteProxy& other);

 private:
  CMemBlob* blob_;
  std::uint32_t index_;
};
