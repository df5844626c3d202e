// What a store keeps beyond the members of its public class, whose size hosts were built with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "os/sqlite_guard.h"
#include "talvo/productdb/data_store.h"

struct __attribute__((visibility("hidden"))) TarniDataStore::State {
  TarniSchemaTable schemas = nullptr;
  bool sharedAccess = false;
  // Made at each open of a file that another user may write, and gone at the close.
  std::unique_ptr<talvo::os::SchemaWatch> watch;
  // What the store may still keep of what it hands out, beside such a watch; empty for other
  // files. Set anew at each open.
  std::optional<std::int64_t> keptLeft;
};
