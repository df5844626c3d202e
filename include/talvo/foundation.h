// What the rest of the library stands on, and what hosts may use of it. A C host gets the flat
// functions of the service layer.
#pragma once

#include "talvo/foundation/services.h"

#ifdef __cplusplus
#include "talvo/foundation/binary_lock.h"
#include "talvo/foundation/log_target.h"
#include "talvo/foundation/log_utilities.h"
#include "talvo/foundation/logger.h"
#include "talvo/foundation/logging_core.h"
#include "talvo/foundation/service_object.h"
#endif
