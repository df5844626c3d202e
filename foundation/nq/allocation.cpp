#include "talvo/foundation/allocation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/nq/places.h"
#include "talvo/foundation/exceptions.h"

namespace {

// Asked for nothing, the allocator may answer null, and realloc frees the block as it does so.
constexpr size_t kSmallestBlock = 1;

void* allocated(void* memory, talvo::nq::Place place) {
  if (memory == nullptr) throw SimpleException(kNqAllocationFailed, place.file, place.line);
  return memory;
}

}  // namespace

void* nq_alloc(size_t size) {
  return std::malloc(size);
}

void* nq_realloc(void* memory, size_t size) {
  return std::realloc(memory, size);
}

void nq_free(void* memory) {
  std::free(memory);
}

void* nq_memcpy(void* destination, const void* source, size_t count) {
  return count > 0 ? std::memcpy(destination, source, count) : destination;
}

void* nq_memmove(void* destination, const void* source, size_t count) {
  return count > 0 ? std::memmove(destination, source, count) : destination;
}

void* nq_memset(void* destination, int byte, size_t count) {
  return count > 0 ? std::memset(destination, byte, count) : destination;
}

int nq_memcmp(const void* first, const void* second, size_t count) {
  return count > 0 ? std::memcmp(first, second, count) : 0;
}

size_t nq_strlen(const char* text) {
  return std::strlen(text);
}

char* nq_strcpy(char* destination, const char* source) {
  return std::strcpy(destination, source);
}

void* nq_sure_alloc(size_t size) {
  return allocated(nq_alloc(std::max(size, kSmallestBlock)), talvo::nq::kAllocation);
}

void* nq_sure_realloc(void* memory, size_t size) {
  return allocated(nq_realloc(memory, std::max(size, kSmallestBlock)), talvo::nq::kReallocation);
}

void* CBase::operator new(size_t size) {
  return nq_sure_alloc(size);
}

void* CBase::operator new[](size_t size) {
  return nq_sure_alloc(size);
}

void CBase::operator delete(void* object) noexcept {
  nq_free(object);
}

void CBase::operator delete[](void* objects) noexcept {
  nq_free(objects);
}
