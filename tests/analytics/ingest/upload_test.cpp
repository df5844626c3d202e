#include <json/json.h>

#include <functional>
#include <future>
#include <set>

#include "tests/analytics/ingest/client_fixture.h"
#include "tests/analytics/peers/ingest_server.h"
#include "tests/analytics/peers/scripted_peer.h"
#include "tests/support/no_threads.h"

namespace talvo::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::Pair;

// A progress function carries no context.
std::vector<std::string> reports;
std::function<void(const UploadProgress&)> onProgress;

void record(UploadProgress* progress) {
  reports.push_back(std::to_string(progress->posted) + "+" + std::to_string(progress->notPosted) +
                    "/" + std::to_string(progress->total) + (progress->complete ? " done" : ""));
  if (onProgress) onProgress(*progress);
}

class UploadTest : public ClientFixture {
 protected:
  void SetUp() override {
    TALVO_SKIP_UNLESS_SIGNING();
    reports.clear();
    onProgress = nullptr;
  }

  // A client for that address, and a queue whose events are the numbers from 1.
  void prepare(const std::string& url, int events) {
    installDispatchTable({{"IngestAnalytics", url}});
    create();
    sql("DELETE FROM qrm_analytics; WITH RECURSIVE n(i) AS (SELECT 1 UNION SELECT i + 1 FROM n) "
        "INSERT INTO qrm_analytics (analytics_type, data) SELECT 'Ingest', i FROM n LIMIT " +
        std::to_string(events));
  }

  void endLeases() const { sql("UPDATE qrm_analytics SET seentime = 0"); }

  // "<rows> x <failures>"
  std::vector<std::string> queue() const {
    return sql(
        "SELECT count(*) || ' x ' || failure_count FROM qrm_analytics GROUP BY failure_count");
  }

  static ChildProcess startHost(const std::string& when) {
    return ChildProcess([&] {
      ::execl(TALVO_EXITING_HOST, TALVO_EXITING_HOST, when.c_str(), nullptr);
      ADD_FAILURE() << "cannot run the host";
    });
  }
};

std::string bodyOf(int first, int last) {
  std::string body = R"({"events":[)";
  for (int event = first; event < last; ++event) body += std::to_string(event) + ",";
  return body + std::to_string(last) + "]}\n";
}

TEST_F(UploadTest, CarriesAnEventToTheServerOverTls) {
  TALVO_SKIP_UNLESS_ISOLATED();
  const TrustedAuthority trusted;
  const Certificate certificate = makeCertificate(trusted.certificate());
  const IngestServer server({}, &certificate);
  prepare(server.url() + "/base/", 0);
  ASSERT_EQ(client->sendAnalytics({{"greeting", "gr\xC3\xBC\xC3\x9F dich"}}), 0);
  std::string event = sql("SELECT data FROM qrm_analytics").at(0);
  event.pop_back();

  EXPECT_EQ(client->sendEvents(nullptr, 1, true), 0);

  const auto posts = server.posts();
  ASSERT_EQ(posts.size(), 1);
  EXPECT_EQ(posts[0].target, "/base//ingest/?api_key=" TALVO_ANALYTICS_API_KEY);
  EXPECT_THAT(posts[0].headers, Contains(Pair("x-api-key", TALVO_ANALYTICS_API_KEY)));
  EXPECT_THAT(posts[0].headers, Contains(Pair("content-type", "application/json")));
  EXPECT_EQ(posts[0].body, R"({"events":[)" + event + "]}\n");
  EXPECT_THAT(queue(), IsEmpty());
}

TEST_F(UploadTest, PostsInBatchesAndKeepsOnlyWhatFailed) {
  const IngestServer server([](std::size_t number) { return number == 1 ? 503 : 200; });
  prepare(server.url(), 60);
  EXPECT_EQ(client->sendEvents(record, 0, true), 7);
  EXPECT_EQ(client->sendEvents(record, 3, true), 0);
  EXPECT_THAT(reports, ElementsAre("25+0/60", "50+0/60", "60+0/60 done"));
  EXPECT_THAT(queue(), ElementsAre("25 x 1"));
  EXPECT_EQ(client->sendEvents(record, 3, true), 7) << "the failed events are still leased";

  endLeases();
  // 25 times this number is 4 in 32 bits.
  EXPECT_EQ(client->sendEvents(record, 171'798'692, true), 0);
  EXPECT_THAT(queue(), IsEmpty());
  std::vector<std::string> bodies;
  for (const auto& post : server.posts()) bodies.push_back(post.body);
  EXPECT_THAT(bodies, ElementsAre(bodyOf(1, 25), bodyOf(26, 50), bodyOf(51, 60), bodyOf(26, 50)));
}

TEST_F(UploadTest, KeepsAnEventUntilIts51stFailure) {
  const ScriptedPeer hangsUp("");
  for (const std::string& url : {std::string(), deadUrl(), hangsUp.url()}) {
    prepare(url, 1);
    sql("UPDATE qrm_analytics SET failure_count = 49");
    EXPECT_EQ(client->sendEvents(nullptr, 1, true), 0);
    EXPECT_THAT(queue(), ElementsAre("1 x 50")) << url;
    endLeases();
    EXPECT_EQ(client->sendEvents(nullptr, 1, true), 0);
    EXPECT_THAT(queue(), IsEmpty()) << url;
  }
}

TEST_F(UploadTest, RowsThatDoNotParseHoldNothingUp) {
  const IngestServer server;
  prepare(server.url(), 5);
  sql("UPDATE qrm_analytics SET data = CASE data WHEN '2' THEN '{\"a\":1,\"b' WHEN '3' THEN '" +
      std::string(100'000, '[') + "' WHEN '4' THEN NULL ELSE data END");
  EXPECT_EQ(client->sendEvents(nullptr, 1, true), 0);
  EXPECT_EQ(server.posts().at(0).body, "{\"events\":[1,{\"a\":1},null,null,5]}\n");
  EXPECT_THAT(queue(), IsEmpty());
}

TEST_F(UploadTest, LogsInAtTheProxyAndLogsNoSecret) {
  writeFile(inOwnHome("/Library/Logs/tev.trace"), "");
  const BasicProxy proxy("ann", "sesame");
  const IngestServer server;
  prepare(server.url(), 1);
  const auto uploadAfter = [&](const char* user, const char* password, const char* proxyName) {
    EXPECT_EQ(client->setProxyCredentials(user, password, proxyName), 0);
    endLeases();
    EXPECT_EQ(client->sendEvents(nullptr, 1, true), 0);
    return server.posts().size();
  };
  EXPECT_EQ(uploadAfter("ann", "sesame", "named"), 0);
  EXPECT_EQ(uploadAfter("bob", "sesame", ""), 0);
  EXPECT_EQ(uploadAfter("ann", "sesame", ""), 1);
  ASSERT_EQ(client->sendAnalytics({}), 0);
  EXPECT_EQ(uploadAfter("bob", "", ""), 2) << "half a login leaves the earlier one in place";

  // The service's project is the key.
  _KestraAnalyticsClientService* service = AnalyticsServiceGetShared(nullptr);
  const EventMap event;
  AnalyticsServiceSendEvent(service, &event, 1);
  ServiceRelease(service);

  EXPECT_THAT(log(), HasSubstr("Creating new analytics instance"));
  EXPECT_THAT(log(), HasSubstr("Ending processing event with return code 0"));
  EXPECT_THAT(log(), Not(HasSubstr("sesame")));
  EXPECT_THAT(log(), Not(HasSubstr(TALVO_ANALYTICS_API_KEY)));
}

TEST_F(UploadTest, SaysSoWhenItsThreadDoesNotStart) {
  prepare(deadUrl(), 1);
  {
    const NoThreads noThreads;
    EXPECT_EQ(client->sendEvents(record, 1, false), 1);
  }
  EXPECT_EQ(release(0), 0);
  EXPECT_THAT(reports, IsEmpty());
  EXPECT_THAT(queue(), ElementsAre("1 x 0"));
}

TEST_F(UploadTest, ReleaseWaitsForAPostAndCancelEndsIt) {
  Gate arrived;
  const ScriptedPeer silent([&](PeerConnection& peer) {
    peer.readRequest();
    arrived.open();
    peer.stall();
  });
  prepare(silent.url(), 30);
  EXPECT_EQ(client->cancel(), 0);
  ASSERT_EQ(client->sendEvents(record, 2, false), 0);
  arrived.wait();

  EXPECT_EQ(client->sendAnalytics({}), 0);
  EXPECT_EQ(release(0), 1);
  EXPECT_EQ(release(20), 1);
  EXPECT_EQ(client->cancel(), 0);
  EXPECT_EQ(release(30'000), 0);
  EXPECT_THAT(reports, ElementsAre("25+0/30", "25+5/30 done"));
  EXPECT_THAT(queue(), ElementsAre("6 x 0", "25 x 1"));
}

TEST_F(UploadTest, ReleaseWaitsForAnUploadBetweenTwoBatches) {
  const IngestServer server;
  prepare(server.url(), 26);
  Gate between;
  Gate goOn;
  onProgress = [&](const UploadProgress&) {
    between.open();
    goOn.wait();
  };
  ASSERT_EQ(client->sendEvents(record, 2, false), 0);
  between.wait();
  EXPECT_EQ(release(20), 1);
  goOn.open();
  EXPECT_EQ(release(30'000), 0);
  EXPECT_THAT(queue(), ElementsAre("1 x 0"));
}

TEST_F(UploadTest, AProgressFunctionReleasesOnlyAfterTheLastBatch) {
  const IngestServer server;
  for (const bool synchronous : {true, false}) {
    prepare(server.url(), 26);
    std::vector<int> answers;
    std::promise<void> done;
    onProgress = [&](const UploadProgress& progress) {
      answers.push_back(release(30'000));
      if (progress.complete) done.set_value();
    };
    ASSERT_EQ(client->sendEvents(record, 2, synchronous), 0);
    done.get_future().wait();
    EXPECT_THAT(answers, ElementsAre(1, 0));
    EXPECT_EQ(client, nullptr);
  }
}

TEST_F(UploadTest, TwoUploadsOfOneClientKeepTheirEventsAndTheClient) {
  Gate arrived;
  Gate mayAnswer;
  const IngestServer server([&](std::size_t) {
    arrived.open();
    mayAnswer.wait();
    return 200;
  });
  prepare(server.url(), 30);
  ASSERT_EQ(client->sendEvents(nullptr, 1, false), 0);
  arrived.wait();

  onProgress = [&](const UploadProgress&) {
    EXPECT_EQ(release(0), 1) << "the first upload is running";
    mayAnswer.open();
    // Whoever was refused may still use the client.
    EXPECT_EQ(std::async(std::launch::async, [&] { return release(500); }).get(), 1);
  };
  EXPECT_EQ(client->sendEvents(record, 1, true), 0);
  EXPECT_EQ(release(30'000), 0);
  EXPECT_THAT(reports, ElementsAre("5+0/5 done"));
  EXPECT_EQ(server.posts().size(), 1);
  EXPECT_THAT(queue(), ElementsAre("5 x 1")) << "the second found the connector busy";
}

TEST_F(UploadTest, AProgressFunctionThatThrowsEndsOnlyItsUpload) {
  const IngestServer server;
  prepare(server.url(), 26);
  Gate thrown;
  onProgress = [&](const UploadProgress&) {
    thrown.open();
    throw std::runtime_error("in the host");
  };
  ASSERT_EQ(client->sendEvents(record, 2, false), 0);
  thrown.wait();
  EXPECT_EQ(release(30'000), 0);
  EXPECT_THAT(reports, ElementsAre("25+0/26"));
}

TEST_F(UploadTest, AHostAndItsChildMayExitInAHandshakeThatHangs) {
  const ScriptedPeer silent([&](PeerConnection& peer) {
    writeFile(at("/connected"), "");
    peer.stall();
  });
  prepare(silent.url("https"), 30);
  sql("UPDATE qrm_analytics SET failure_count = 50");
  EXPECT_TRUE(startHost(at("/connected")).succeeded());
  EXPECT_THAT(queue(), ElementsAre("30 x 50")) << "an exit is no failure of the events";
}

TEST_F(UploadTest, AHostMayExitAtAnyPointAndLosesNoEvent) {
  TALVO_SKIP_UNLESS_ISOLATED();
  const TrustedAuthority trusted;
  const Certificate certificate = makeCertificate(trusted.certificate());
  const IngestServer server({}, &certificate);
  constexpr int kEvents = 10'000;
  prepare(server.url(), kEvents);

  for (int microseconds = 1; microseconds < 100'000; microseconds = microseconds * 3 / 2 + 500) {
    EXPECT_TRUE(startHost(std::to_string(microseconds)).succeeded()) << microseconds;
    endLeases();
  }
  EXPECT_TRUE(startHost("progress").succeeded());
  EXPECT_TRUE(startHost("late").succeeded());

  std::set<int> events;
  for (const auto& row : sql("SELECT data FROM qrm_analytics WHERE client IS NULL")) {
    events.insert(std::stoi(row));
  }
  EXPECT_LT(events.size(), kEvents);
  for (const auto& post : server.posts()) {
    Json::Value body;
    ASSERT_TRUE(Json::Reader().parse(post.body, body));
    for (const auto& event : body["events"]) events.insert(event.asInt());
  }
  EXPECT_EQ(events.size(), kEvents);
}

}  // namespace
}  // namespace talvo::test
