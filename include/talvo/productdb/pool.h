#pragma once

#include <vector>

#include "talvo/export.h"

// Owns heap blocks, which stay where they are until it is destroyed. One thread at a time.
class TALVO_API TarniPool {
 public:
  TarniPool() = default;
  ~TarniPool();

  TarniPool(const TarniPool&) = delete;
  TarniPool& operator=(const TarniPool&) = delete;

  // Null for want of memory.
  void* malloc(unsigned long size);

 private:
  std::vector<void*> blocks_;
};
