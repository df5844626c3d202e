// What the rest of the library stands on, and what hosts may use of it. A C host gets the flat
// functions of the service layer and the memory functions.
#pragma once

#include "talvo/foundation/allocation.h"
#include "talvo/foundation/services.h"

#ifdef __cplusplus
#include "talvo/foundation/base_encoding.h"
#include "talvo/foundation/binary_lock.h"
#include "talvo/foundation/data_source.h"
#include "talvo/foundation/exceptions.h"
#include "talvo/foundation/log_target.h"
#include "talvo/foundation/log_utilities.h"
#include "talvo/foundation/logger.h"
#include "talvo/foundation/logging_core.h"
#include "talvo/foundation/mem_blob.h"
#include "talvo/foundation/service_object.h"
#include "talvo/foundation/text.h"
#endif
