// The schemas that a file which another user may write may have: those that we make.
#pragma once

#include <span>

#include "os/sqlite_guard.h"
#include "talvo/productdb/schemas.h"

namespace talvo::productdb {

// What the steps of the table make of an empty database: nothing, and then what each step makes
// after those before it, as far as the steps can be run. Worked out once per table and process, and
// kept until its end. Any thread. Throws only for want of memory.
std::span<const os::Schema> schemasMadeBy(TarniSchemaTable schemas);

}  // namespace talvo::productdb
