#include "talvo/foundation/mem_blob.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foundation/nq/sizes.h"

using talvo::nq::checkedSize;
using talvo::nq::kReallocation;

namespace {

constexpr std::uint32_t kNoLimit = std::numeric_limits<std::uint32_t>::max();

// How many of `count` bytes lie within `limit` from `start` on.
std::uint32_t lengthOfPart(std::uint32_t count, std::uint32_t start, std::uint32_t limit) {
  return start < count ? std::min(count - start, limit) : 0;
}

}  // namespace

CMemBlob::CMemBlob(std::uint32_t capacity, std::uint32_t step) {
  use(new CMemBlobValue(capacity, step), 0, 0);
}

CMemBlob::CMemBlob(const void* bytes, std::uint32_t count, std::uint32_t step)
    : CMemBlob(bytes, count, 0, kNoLimit, step) {}

CMemBlob::CMemBlob(const void* bytes, std::uint32_t count, std::uint32_t start, std::uint32_t limit,
                   std::uint32_t step) {
  init(bytes, count, start, limit, step);
}

CMemBlob::CMemBlob(const IConstMem& source, std::uint32_t step)
    : CMemBlob(source, 0, kNoLimit, step) {}

CMemBlob::CMemBlob(const IConstMem& source, std::uint32_t start, std::uint32_t limit,
                   std::uint32_t step) {
  if (const auto* blob = dynamic_cast<const CMemBlob*>(&source)) {
    init(*blob, start, limit, step);
  } else {
    init(source.data(), source.length(), start, limit, step);
  }
}

CMemBlob::CMemBlob(const CMemBlob& source, std::uint32_t step)
    : CMemBlob(source, 0, kNoLimit, step) {}

CMemBlob::CMemBlob(const CMemBlob& source, std::uint32_t start, std::uint32_t limit,
                   std::uint32_t step) {
  init(source, start, limit, step);
}

CMemBlob::~CMemBlob() {
  storage_->removeReference();
}

CMemBlob& CMemBlob::operator=(const IConstMem& source) {
  if (this != &source) CMemBlob(source).swap(*this);
  return *this;
}

CMemBlob& CMemBlob::operator=(const CMemBlob& source) {
  if (this != &source) CMemBlob(source).swap(*this);
  return *this;
}

void CMemBlob::swap(CMemBlob& other) noexcept {
  std::swap(offset_, other.offset_);
  std::swap(length_, other.length_);
  std::swap(storage_, other.storage_);
}

const unsigned char* CMemBlob::data() const {
  return storage_->bytes() + offset_;
}

std::uint32_t CMemBlob::length() const {
  return length_;
}

std::uint32_t CMemBlob::capacity() const {
  return storage_->isShared() ? length_ : storage_->capacity();
}

unsigned char* CMemBlob::writeableData() {
  if (storage_->isShared()) detach();
  return storage_->bytes() + offset_;
}

void CMemBlob::setAllBytesTo(unsigned char byte) {
  nq_memset(writeableData(), byte, length_);
}

CMemBlob::CByteProxy CMemBlob::operator[](std::uint32_t index) {
  return {*this, index};
}

unsigned char CMemBlob::operator[](std::uint32_t index) const {
  return data()[index];
}

void CMemBlob::copyFrom(const void* bytes, std::uint32_t count) {
  init(bytes, count, 0, kNoLimit, storage_->step());
}

void CMemBlob::clear() {
  use(new CMemBlobValue(0, storage_->step()), 0, 0);
}

void CMemBlob::append(const void* bytes, std::uint32_t count) {
  const std::uint32_t former = length_;
  const std::uint32_t total = checkedSize(std::uint64_t{former} + count, kReallocation);
  // Growing may move or overwrite the storage before its bytes are read.
  if (storage_->holds(bytes)) return append(CMemBlob(bytes, count));
  resize(total);
  nq_memcpy(storage_->bytes() + offset_ + former, bytes, count);
}

void CMemBlob::append(const IConstMem& source) {
  append(source.data(), source.length());
}

void CMemBlob::append(unsigned char byte) {
  append(&byte, 1);
}

CMemBlob& CMemBlob::operator+=(const IConstMem& source) {
  append(source);
  return *this;
}

CMemBlob& CMemBlob::operator+=(unsigned char byte) {
  append(byte);
  return *this;
}

CMemBlob CMemBlob::operator+(const IConstMem& other) const {
  return IConstMem::operator+(other);
}

void CMemBlob::resize(std::uint32_t length) noexcept {
  if (length == length_) return;
  if (length == 0) return clear();
  if (length > length_) makeRoom(length);
  length_ = length;
}

void CMemBlob::resize(std::uint32_t length, unsigned char fill) noexcept {
  const std::uint32_t former = length_;
  resize(length);
  if (length > former) nq_memset(writeableData() + former, fill, length - former);
}

void CMemBlob::reserve(std::uint32_t capacity) noexcept {
  if (capacity <= this->capacity()) return;
  if (storage_->isShared()) return detach(capacity);
  storage_->growTo(capacity);
}

void CMemBlob::detach(std::uint32_t minimum) {
  auto* own = new CMemBlobValue(std::max(length_, minimum), storage_->step());
  nq_memcpy(own->bytes(), storage_->bytes() + offset_, length_);
  use(own, 0, length_);
}

void CMemBlob::shrink() {
  if (!storage_->isShared()) detach();
}

void CMemBlob::init(const void* bytes, std::uint32_t count, std::uint32_t start,
                    std::uint32_t limit, std::uint32_t step) {
  const std::uint32_t length = lengthOfPart(count, start, limit);
  if (length == 0) return use(new CMemBlobValue(0, step), 0, 0);

  const bool reusable =
      storage_ != nullptr && !storage_->isShared() && storage_->capacity() >= length;
  CMemBlobValue* storage = reusable ? storage_ : new CMemBlobValue(length, step);
  nq_memmove(storage->bytes(), static_cast<const unsigned char*>(bytes) + start, length);
  use(storage, 0, length);
}

void CMemBlob::init(const CMemBlob& source, std::uint32_t start, std::uint32_t limit,
                    std::uint32_t step) {
  const std::uint32_t length = lengthOfPart(source.length_, start, limit);
  if (length == 0) return use(new CMemBlobValue(0, step), 0, 0);
  use(source.storage_, source.offset_ + start, length);
}

void CMemBlob::use(CMemBlobValue* storage, std::uint32_t offset, std::uint32_t length) noexcept {
  // In this order, because the two may be one.
  storage->addReference();
  if (storage_ != nullptr) storage_->removeReference();
  storage_ = storage;
  offset_ = offset;
  length_ = length;
}

void CMemBlob::makeRoom(std::uint32_t length) {
  if (storage_->isShared()) return detach(length);
  if (length <= storage_->capacity() - offset_) return;
  if (offset_ > 0) {
    nq_memmove(storage_->bytes(), storage_->bytes() + offset_, length_);
    offset_ = 0;
  }
  if (length > storage_->capacity()) storage_->growInStepsBeyond(length);
}

CMemBlob::CByteProxy::operator unsigned char() const {
  return blob_->data()[index_];
}

CMemBlob::CByteProxy& CMemBlob::CByteProxy::operator=(unsigned char byte) {
  blob_->writeableData()[index_] = byte;
  return *this;
}

// NOLINTNEXTLINE(bugprone-unhandled-self-assignment): it assigns the byte, which is read first.
CMemBlob::CByteProxy& CMemBlob::CByteProxy::operator=(const CByteProxy& other) {
  return *this = static_cast<unsigned char>(other);
}
