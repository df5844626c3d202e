#include <functional>

#include "foundation/nq/sizes.h"
#include "talvo/foundation/mem_blob.h"

using talvo::nq::checkedSize;
using talvo::nq::kReallocation;

CMemBlob::CMemBlobValue::CMemBlobValue(std::uint32_t capacity, std::uint32_t step) noexcept
    : bytes_(capacity > 0 ? static_cast<unsigned char*>(nq_sure_alloc(capacity)) : nullptr),
      capacity_(capacity),
      step_(step > 0 ? step : kDefaultStep) {}

CMemBlob::CMemBlobValue::~CMemBlobValue() {
  nq_free(bytes_);
}

bool CMemBlob::CMemBlobValue::holds(const void* byte) const {
  const std::less<const void*> before;
  return !before(byte, bytes_) && before(byte, bytes_ + capacity_);
}

void CMemBlob::CMemBlobValue::growTo(std::uint32_t capacity) {
  bytes_ = static_cast<unsigned char*>(nq_sure_realloc(bytes_, capacity));
  capacity_ = capacity;
}

void CMemBlob::CMemBlobValue::growInStepsBeyond(std::uint32_t size) {
  const std::uint64_t steps = std::uint64_t{size - capacity_} / step_ + 1;
  growTo(checkedSize(capacity_ + steps * step_, kReallocation));
}
