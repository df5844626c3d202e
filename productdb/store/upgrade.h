// Running the steps of a schema table on an open store.
#pragma once

#include "talvo/productdb/data_store.h"

namespace talvo::productdb {

// Runs the step that leads to `version`, whatever the file states.
tarnResult runSchemaStep(TarniDataStore& store, TarniSchemaTable schemas, int version);

// Runs the steps that the file lacks. Anything but tarnOK means that the store must not stay open.
tarnResult upgradeSchema(TarniDataStore& store, TarniSchemaTable schemas, schemaType type);

}  // namespace talvo::productdb
