// The process's analytics service, which owns a client and throttles the events for it. Any thread
// may call these.
#pragma once

#include <stdint.h>

#include "talvo/export.h"
#include "talvo/foundation/services.h"

TALVO_OPAQUE(_KestraAnalyticsClientService);

// Only C++ can make these two. A C host passes null, or pointers that it was given.
#ifdef __cplusplus
#include "talvo/analytics/client.h"
using AnalyticsInitParams = talvo::qrm::analytics::InitParams;
using AnalyticsEventMap = talvo::qrm::analytics::EventMap;
#else
TALVO_OPAQUE(AnalyticsInitParams);
TALVO_OPAQUE(AnalyticsEventMap);
#endif

enum AnalyticsServiceResult {
  // The client's refusal. The service has no identity to give it, so no event gets further.
  kAnalyticsServiceNoIdentity = 3,
  // Throttled; or a null argument, a service without a client, or no memory.
  kAnalyticsServiceDropped = 5,
};

// The key whose events are never throttled.
#define TALVO_ANALYTICS_UNTHROTTLED_KEY 0xFFFFFFF0u

TALVO_BEGIN_C

// The service, with a reference that the caller drops with ServiceRelease; null for want of memory.
// The parameters, or the library's own for null, count only in the call that creates the service.
TALVO_API _KestraAnalyticsClientService* AnalyticsServiceGetShared(
    const AnalyticsInitParams* parameters);

// Hands the event to the client, unless this service let one with the same key through less than
// 2 seconds before. The caller chooses the keys. Answers an AnalyticsServiceResult.
TALVO_API int32_t AnalyticsServiceSendEvent(_KestraAnalyticsClientService* service,
                                            const AnalyticsEventMap* event, uint32_t key);

TALVO_API uint32_t AnalyticsServiceTypeCode(void);

TALVO_END_C
