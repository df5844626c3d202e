#include <thread>

#include "analytics/service/throttle.h"
#include "talvo/foundation.h"
#include "tests/analytics/ingest/client_fixture.h"

namespace talvo::test {
namespace {

class ServiceTest : public ClientFixture {
 protected:
  const EventMap event = {{"event.type", "error"}};
};

TEST(ThrottleTest, CountsFromTheLastEventThatPassed) {
  const std::tuple<std::uint32_t, std::time_t, bool> steps[] = {
      {1, 100, false},          {1, 101, true},           {2, 101, false},
      {1, 102, false},          {1, 103, true},           {1, 50, true},
      {0xFFFFFFF0, 103, false}, {0xFFFFFFF0, 103, false}, {1, 104, false},
  };
  Throttle throttle;
  for (const auto& [key, now, dropped] : steps) {
    EXPECT_EQ(throttle.isThrottled(key, now), dropped) << key << " at " << now;
  }
}

TEST_F(ServiceTest, ThrottlesWhileItIsHeldAndQueuesNothing) {
  _KestraAnalyticsClientService* service = AnalyticsServiceGetShared(nullptr);
  EXPECT_EQ(reinterpret_cast<KestraRefObject*>(service)->TypeCode(), 0x00414E43);
  EXPECT_EQ(AnalyticsServiceTypeCode(), 0x00414E43);
  EXPECT_EQ(AnalyticsServiceSendEvent(nullptr, &event, 1), 5);
  EXPECT_EQ(AnalyticsServiceSendEvent(service, nullptr, 1), 5);
  EXPECT_EQ(AnalyticsServiceSendEvent(service, &event, 1), 3);
  EXPECT_EQ(AnalyticsServiceSendEvent(service, &event, 1), 5);
  EXPECT_EQ(AnalyticsServiceSendEvent(service, &event, 2), 3);
  ServiceRelease(service);

  service = AnalyticsServiceGetShared(nullptr);
  EXPECT_EQ(AnalyticsServiceSendEvent(service, &event, 1), 3);
  ServiceRelease(service);
  EXPECT_THAT(sql("SELECT data FROM qrm_analytics"), testing::IsEmpty());
}

TEST_F(ServiceTest, TakesParametersOnlyWhenItIsCreated) {
  const InitParams withoutProject;
  _KestraAnalyticsClientService* service = AnalyticsServiceGetShared(&withoutProject);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(AnalyticsServiceGetShared(nullptr), service);
  ServiceRelease(service);
  EXPECT_EQ(AnalyticsServiceSendEvent(service, &event, 1), 5);
  ServiceRelease(service);
}

TEST_F(ServiceTest, SurvivesGetsThatMeetItsLastRelease) {
  std::vector<std::jthread> threads(4);
  for (std::jthread& thread : threads) {
    thread = std::jthread([&] {
      for (int round = 0; round < 50; ++round) {
        _KestraAnalyticsClientService* service = AnalyticsServiceGetShared(nullptr);
        EXPECT_EQ(AnalyticsServiceSendEvent(service, &event, TALVO_ANALYTICS_UNTHROTTLED_KEY), 3);
        ServiceRelease(service);
      }
    });
  }
}

}  // namespace
}  // namespace talvo::test
