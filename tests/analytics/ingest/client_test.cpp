#include <json/json.h>

#include "tests/analytics/ingest/client_fixture.h"

namespace talvo::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;

class ClientTest : public ClientFixture {
 protected:
  std::string lastText() const { return sql("SELECT data FROM qrm_analytics").back(); }

  Json::Value lastEvent() const {
    Json::Value event;
    EXPECT_TRUE(Json::Reader().parse(lastText(), event));
    return event;
  }
};

TEST_F(ClientTest, RefusesBadArguments) {
  EXPECT_EQ(createInstance({kCallerMirel, "project", "", ""}, 1), nullptr);
  EXPECT_EQ(createInstance({kCallerMirel, "", "", ""}, 0), nullptr);
  EXPECT_EQ(createInstance({kCallerUnset, "project", "", ""}, 0), nullptr);
  EXPECT_EQ(releaseInstance(nullptr, 0, 0), 3);
  EXPECT_EQ(release(0), 3);

  client = createInstance({kCallerMirel, "project", "", ""}, 0);
  EXPECT_EQ(releaseInstance(&client, 1, 0), 3);
  EXPECT_EQ(client->setUserGuid(""), 3);
  EXPECT_EQ(client->setDeviceGuid(""), 3);
  EXPECT_EQ(client->sendAnalytics({{"a", "b"}}), 3);
  EXPECT_THAT(sql("SELECT data FROM qrm_analytics"), IsEmpty());
  EXPECT_EQ(release(0), 0);
  EXPECT_EQ(client, nullptr);
}

TEST_F(ClientTest, QueuesAnEventWithEveryFact) {
  TALVO_SKIP_UNLESS_SIGNING();
  installDispatchTable({{"IsStage", "yes"}});
  writeFile(at("/etc/os-release"), "VERSION_ID=10.9.5\n");
  ::setenv("LANGUAGE", "de_DE", 1);
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  create({kCallerWEXALib, "project", "type", "7.1"});
  EXPECT_EQ(client->setUserGuid("user"), 0);
  EXPECT_EQ(client->setUserGuid(""), 3);
  EXPECT_EQ(client->setEventContext({"consumer", "serial", "value", "fr_FR", "it_IT"}), 0);
  EventContext context;
  EXPECT_EQ(client->getEventContext(context), 0);
  EXPECT_EQ(context.productLocale, "it_IT");

  ASSERT_EQ(client->sendAnalytics({{"project", "it's \"mine\"\n"}, {"event.category", ""}}), 0);

  const std::string time = lastEvent()["time"].asString();
  EXPECT_THAT(time, MatchesRegex("2[-0-9]{9}T[:0-9]{8}.[0-9]{3}Z"));
  EXPECT_EQ(
      lastText(),
      R"({"data":{"consumer.name":"consumer","consumer.platform":"Mac",)"
      R"("env.com.name":"client_test","env.fw.name":"WEXALib","env.fw.version":"7.1",)"
      R"("event.category":"","event.device_guid":"device","event.dts_end":")" +
          time + R"(","event.dts_start":")" + time +
          R"(","event.language":"de_DE","event.user_agent":"TALVO_ANALYTICS_CLIENT_MAC_1.0",)"
          R"("event.user_guid":"user","event.value":"value","project":"it's \"mine\"\n",)"
          R"("qrm.license_locale":"fr_FR","qrm.product_locale":"it_IT",)"
          R"("qrm.serial_number":"serial","qrm.vrdc_installed":"00","qrm.vrdc_running":"00",)"
          R"("qrm.vrdc_version":",","source.client_id":"ORSK_VD_Social","source.device":"Mac",)"
          R"x("source.name":"Vornic","source.os_version":"Mac OS 10.9.5 (64)",)x"
          R"("source.platform":"Mac","source.version":"1.0.0.0"},"environment":"stage",)"
          R"("ingesttype":"type","project":"project","time":")" +
          time + "\"}\n");
  EXPECT_THAT(sql("SELECT analytics_type || ' ' || client FROM qrm_analytics"),
              ElementsAre("Ingest WEXALib"));
}

TEST_F(ClientTest, ReadsTheTableOnceUntilItsFileChanges) {
  TALVO_SKIP_UNLESS_SIGNING();
  const auto loads = [&] {
    const std::string text = log();
    int count = 0;
    for (auto at = text.find("Dispatch table loaded from path"); at != std::string::npos;
         at = text.find("Dispatch table loaded from path", at + 1)) {
      ++count;
    }
    return count;
  };
  installDispatchTable({{"IsStage", "yes"}});
  create();
  for (int event = 0; event < 3; ++event) {
    ASSERT_EQ(client->sendAnalytics({}), 0);
    EXPECT_EQ(lastEvent()["environment"], "stage");
  }
  EXPECT_EQ(loads(), 1);

  installDispatchTable({});
  for (int event = 0; event < 3; ++event) {
    ASSERT_EQ(client->sendAnalytics({}), 0);
    EXPECT_EQ(lastEvent()["environment"], "prod");
  }
  EXPECT_EQ(loads(), 2);
}

TEST_F(ClientTest, LeavesOutWhatItDoesNotKnow) {
  for (const int caller : {-1, 8}) {
    create({caller, "project", "halcyra", ""});
    ASSERT_EQ(client->sendAnalytics({}), 0);
    const Json::Value data = lastEvent()["data"];
    EXPECT_EQ(data["env.fw.name"], "Unknown");
    EXPECT_EQ(data["event.category"], "DESKTOP");
    EXPECT_EQ(data["source.os_version"], "Mac ()");
    for (const char* key : {"event.user_guid", "env.fw.version", "consumer.name", "event.value"}) {
      EXPECT_FALSE(data.isMember(key)) << key;
    }
  }
  EXPECT_EQ(lastEvent()["environment"], "prod");
}

TEST_F(ClientTest, ReportsAQueueThatIsMissingOrFails) {
  create();
  sql("DROP TABLE qrm_analytics");
  EXPECT_EQ(client->sendAnalytics({}), 6);
  EXPECT_EQ(client->sendEvents(nullptr, 1, true), 6);

  release(0);
  writeFile(queuePath(), std::string(4096, 'x'));
  create();
  EXPECT_EQ(client->sendAnalytics({}), 2);
  EXPECT_EQ(client->sendEvents(nullptr, 1, false), 2);
  EXPECT_EQ(release(0), 0);
}

}  // namespace
}  // namespace talvo::test
