// Counting the users of an object, without locks.
#pragma once

#include <cstdint>

#include "talvo/export.h"

// The base of an object on the heap that lives for as long as it has users. It starts with none.
class TALVO_API CRefCount {
 public:
  CRefCount(const CRefCount&) = delete;
  CRefCount& operator=(const CRefCount&) = delete;

  void addReference() noexcept;
  // The last one destroys the object.
  void removeReference() noexcept;

  bool isShared() const { return count_ > 1; }
  // Whether a second user is welcome. It is for the users to ask.
  bool isShareable() const { return shareable_; }

 protected:
  explicit CRefCount(bool shareable = true) noexcept : shareable_(shareable) {}
  virtual ~CRefCount();

 private:
  std::int32_t count_ = 0;
  bool shareable_;
};
