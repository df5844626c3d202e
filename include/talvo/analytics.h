// Events that are queued on the machine and uploaded in batches. A C host gets the flat functions
// of the analytics service.
#pragma once

#include "talvo/analytics/service.h"

#ifdef __cplusplus
#include "talvo/analytics/client.h"
#endif
