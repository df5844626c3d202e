#include "talvo/foundation/data_source.h"

#include <algorithm>

CDataSource::CDataSource(const IConstMem& source) {
  if (const auto* blob = dynamic_cast<const CMemBlob*>(&source)) {
    kept_ = std::make_unique<const CMemBlob>(*blob);
  }
  cursor_ = start_ = source.data();
  remaining_ = total_ = source.length();
}

void CDataSource::reset() const {
  cursor_ = start_;
  remaining_ = total_;
}

bool CDataSource::more() const {
  return remaining_ > 0;
}

CConstMem CDataSource::getData(std::uint32_t maximum) const {
  CConstMem chunk(cursor_, std::min(remaining_, maximum));
  cursor_ += chunk.length();
  remaining_ -= chunk.length();
  return chunk;
}
