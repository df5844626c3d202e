// Handing out a region of memory in chunks. A source is used by one thread at a time: even its
// const operations move the cursor.
#pragma once

#include <cstdint>
#include <memory>

#include "talvo/export.h"
#include "talvo/foundation/const_mem.h"
#include "talvo/foundation/mem_blob.h"

class TALVO_API IDataSource : public VirtualDestructor {
 public:
  // Goes back to the first byte.
  virtual void reset() const = 0;
  // Whether bytes remain.
  virtual bool more() const = 0;
  // The next bytes, at most `maximum` of them. They are not copied.
  virtual CConstMem getData(std::uint32_t maximum) const = 0;
};

class TALVO_API CDataSource : public CBase, public IDataSource {
 public:
  // Has nothing to hand out.
  CDataSource() = default;
  // Shares the storage of a CMemBlob, which may then change or go: the chunks stay valid as long as
  // the data source. Any other region must outlive it.
  explicit CDataSource(const IConstMem& source);

  // Neither copied nor moved: a move would take the storage from under the cursor and the chunks.
  CDataSource(const CDataSource&) = delete;
  CDataSource& operator=(const CDataSource&) = delete;

  void reset() const override;
  bool more() const override;
  CConstMem getData(std::uint32_t maximum) const override;

 private:
  std::unique_ptr<const CMemBlob> kept_;
  mutable const unsigned char* cursor_ = nullptr;
  const unsigned char* start_ = nullptr;
  mutable std::uint32_t remaining_ = 0;
  std::uint32_t total_ = 0;
};
