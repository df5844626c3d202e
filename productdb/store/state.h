// What a store keeps beyond the members of its public class, whose size hosts were built with.
#pragma once

#include <memory>

#include "os/sqlite_guard.h"
#include "talvo/productdb/data_store.h"

struct __attribute__((visibility("hidden"))) TarniDataStore::State {
  TarniSchemaTable schemas = nullptr;
  bool sharedAccess = false;
  // Made at each open of a file that another user may write, and gone at the close.
  std::unique_ptr<talvo::os::SchemaWatch> watch;
};
