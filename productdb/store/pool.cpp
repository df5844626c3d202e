#include "talvo/productdb/pool.h"

#include <cstdlib>

#include "productdb/files/out_of_memory.h"

TarniPool::~TarniPool() {
  for (void* block : blocks_) std::free(block);
}

void* TarniPool::malloc(unsigned long size) {
  return talvo::productdb::ifOutOfMemory(nullptr, [&]() -> void* {
    // The slot comes first, so that a block never lacks its owner.
    void*& slot = blocks_.emplace_back();
    slot = std::malloc(size);
    if (slot != nullptr) return slot;
    blocks_.pop_back();
    return nullptr;
  });
}
