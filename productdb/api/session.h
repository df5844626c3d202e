#pragma once

#include <cstdint>

#include "talvo/productdb/data_store.h"

// What hosts hold as an opaque pointer. Its store is open for as long as it lives.
struct TarnSession {
  enum class Kind : std::int32_t { tarn = 0, pcd = 1, cache = 2 };

  TarniDataStore store;
  Kind kind;
};
