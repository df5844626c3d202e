#include "talvo/foundation/ref_count.h"

CRefCount::~CRefCount() = default;

void CRefCount::addReference() noexcept {
  ++count_;
}

void CRefCount::removeReference() noexcept {
  if (--count_ == 0) delete this;
}
