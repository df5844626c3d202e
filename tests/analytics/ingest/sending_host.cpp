// A host that queues an event of its own, uploads the queue while it waits, and ends. Its exit
// status says which step failed.

#include "talvo/analytics.h"

using namespace talvo::qrm::analytics;

int main() {
  AnalyticsClient* client = createInstance({kCallerMirel, "project", "halcyra", ""}, 0);
  if (client == nullptr) return 10;
  if (client->setDeviceGuid("the host") != kAnalyticsOk) return 11;
  if (client->sendAnalytics({{"event.type", "the host's own"}}) != kAnalyticsOk) return 12;
  if (client->sendEvents(nullptr, 1, /*synchronous=*/true) != kAnalyticsOk) return 13;
  return releaseInstance(&client, 0, 30'000) == kAnalyticsOk ? 0 : 14;
}
