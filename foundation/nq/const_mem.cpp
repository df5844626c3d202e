#include "talvo/foundation/const_mem.h"

#include <compare>

#include "foundation/nq/sizes.h"
#include "talvo/foundation/mem_blob.h"

using talvo::nq::checkedSize;
using talvo::nq::kAllocation;

namespace {

std::strong_ordering compare(const IConstMem& region, const void* bytes, std::uint32_t count) {
  const std::uint32_t length = region.length();
  if (length != count) return length <=> count;
  return nq_memcmp(region.data(), bytes, count) <=> 0;
}

}  // namespace

VirtualDestructor::~VirtualDestructor() = default;

bool IConstMem::operator==(const IConstMem& other) const {
  return equals(other.data(), other.length());
}

bool IConstMem::operator<(const IConstMem& other) const {
  return less(other.data(), other.length());
}

bool IConstMem::operator<=(const IConstMem& other) const {
  return std::is_lteq(compare(*this, other.data(), other.length()));
}

bool IConstMem::equals(const void* bytes, std::uint32_t count) const {
  return std::is_eq(compare(*this, bytes, count));
}

bool IConstMem::less(const void* bytes, std::uint32_t count) const {
  return std::is_lt(compare(*this, bytes, count));
}

void IConstMem::copyTo(void* destination) const {
  nq_memmove(destination, data(), length());
}

CMemBlob IConstMem::operator+(const IConstMem& other) const {
  CMemBlob both(checkedSize(std::uint64_t{length()} + other.length(), kAllocation));
  both.append(*this);
  both.append(other);
  return both;
}

CConstMem::CConstMem(const void* bytes, std::uint32_t count)
    : data_(static_cast<const unsigned char*>(bytes)), length_(count) {}

const unsigned char* CConstMem::data() const {
  return data_;
}

std::uint32_t CConstMem::length() const {
  return length_;
}
