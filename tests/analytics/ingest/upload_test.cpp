#include <json/json.h>
#include <sys/resource.h>

#include <filesystem>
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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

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

  // A client for that address, and a queue whose events are {"n":1} and so on.
  void prepare(const std::string& url, int events) {
    installDispatchTable({{"IngestAnalytics", url}});
    create();
    sql("DELETE FROM qrm_analytics; WITH RECURSIVE n(i) AS (SELECT 1 UNION SELECT i + 1 FROM n) "
        "INSERT INTO qrm_analytics (analytics_type, data) SELECT 'Ingest', '{\"n\":' || i || '}' "
        "FROM n LIMIT " +
        std::to_string(events));
  }

  void endLeases() const { sql("UPDATE qrm_analytics SET seentime = 0"); }

  // "<rows> x <failures>"
  std::vector<std::string> queue() const {
    return sql(
        "SELECT count(*) || ' x ' || failure_count FROM qrm_analytics GROUP BY failure_count");
  }

  // The sending host at `path`, with at most 1 GiB of address space where a sanitizer allows it.
  static ChildProcess startSendingHost(const std::string& path = TALVO_SENDING_HOST) {
    return ChildProcess([&] {
      if (!kSanitized) {
        const rlimit limit{.rlim_cur = 1 << 30, .rlim_max = 1 << 30};
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
      }
      ::execl(path.c_str(), path.c_str(), nullptr);
      ADD_FAILURE() << "cannot run the host";
    });
  }

  static ChildProcess startHost(const std::string& when) {
    return ChildProcess([&] {
      ::execl(TALVO_EXITING_HOST, TALVO_EXITING_HOST, when.c_str(), nullptr);
      ADD_FAILURE() << "cannot run the host";
    });
  }
};

std::string event(int number) {
  return R"({"n":)" + std::to_string(number) + "}";
}

std::string bodyOf(int first, int last) {
  std::string body = R"({"events":[)";
  for (int number = first; number < last; ++number) body += event(number) + ",";
  return body + event(last) + "]}\n";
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

TEST_F(UploadTest, RemovesRowsThatAreNoEventsAndSendsTheOthers) {
  const IngestServer server;
  prepare(server.url(), 7);
  const std::string rows[] = {"{\"a\":1,\"b", std::string(10'000, '['), "[1]", "7", "\"text\""};
  for (int index = 2; const std::string& row : rows) {
    sql("UPDATE qrm_analytics SET data = '" + row + "' WHERE `index` = " + std::to_string(index++));
  }
  sql("UPDATE qrm_analytics SET data = NULL WHERE `index` = 7");
  EXPECT_EQ(client->sendEvents(record, 1, true), 0);
  ASSERT_EQ(server.posts().size(), 1);
  EXPECT_EQ(server.posts()[0].body, "{\"events\":[" + event(1) + "]}\n");
  EXPECT_THAT(reports, ElementsAre("7+0/7 done"));
  EXPECT_THAT(queue(), IsEmpty());
  EXPECT_THAT(log(), HasSubstr("Removing event 7, which is too long to send or no JSON object"));
}

TEST_F(UploadTest, WideRowsOfTheConsoleUserNeitherEndNorHoldUpARootHost) {
  TALVO_SKIP_UNLESS_ROOT();
  if (kSanitized) GTEST_SKIP() << "a sanitizer cannot run under a limit of the address space";
  const std::string home = logInAtConsole();
  makeFolders(home + "/Library/Application Support/Talvo");
  giveToUnprivileged(home);
  const IngestServer server;
  installDispatchTable({{"IngestAnalytics", server.url()}});

  // Parsed whole, each of these flat arrays would take some fifty times its 2 MB; the last row,
  // loaded even once to be measured, would take most of the host's address space.
  const std::string queue = home + "/Library/Application Support/Talvo/WEXA/qrmanalytics.db";
  ASSERT_TRUE(asUnprivileged([&] {
    AnalyticsClient* own = createInstance({kCallerMirel, "project", "halcyra", ""}, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(releaseInstance(&own, 0, 0), 0);
    sqlIn(queue,
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25) "
          "INSERT INTO qrm_analytics (analytics_type, data) "
          "SELECT 'Ingest', '[' || replace(hex(zeroblob(1000000)), '00', '0,') || '0]' FROM n;"
          "INSERT INTO qrm_analytics (analytics_type, data) "
          "VALUES ('Ingest', CAST(zeroblob(600000000) AS TEXT))");
  }));

  EXPECT_TRUE(startSendingHost().succeeded());
  const auto posts = server.posts();
  ASSERT_EQ(posts.size(), 1);
  EXPECT_THAT(posts[0].body, HasSubstr("the host's own"));
  EXPECT_THAT(sqlIn(queue, "SELECT count(*) FROM qrm_analytics"), ElementsAre("0"));
  EXPECT_THAT(readFile(home + "/Library/Logs/wexalib.log"),
              HasSubstr("bytes, more than an upload may carry"));
}

TEST_F(UploadTest, TablesPlantedAboveTheHostLeaveItTheSignedOne) {
  TALVO_SKIP_UNLESS_ROOT();
  const IngestServer server;
  const IngestServer nobodys;
  const std::string system = readFile(installDispatchTable({{"IngestAnalytics", server.url()}}));
  // An installer that runs from a folder in /tmp, which anybody may write.
  makeFolders(at("/tmp"), 01777);
  makeFolders(at("/tmp/installer"));
  const std::string host = at("/tmp/installer/host");
  std::filesystem::copy_file(TALVO_SENDING_HOST, host);
  const std::string planted = at("/tmp/dispatchtable.xml");

  const std::string nobodysTable =
      "<DispatchInfo version='1.0'>\n<DispatchTable version='1.0'><Table scope='GM'>"
      "<IngestAnalytics>" +
      nobodys.url() + "</IngestAnalytics></Table></DispatchTable>\n</DispatchInfo>\n";
  std::string altered = system;
  altered.replace(altered.find(server.url()), server.url().size(), nobodys.url());
  const std::tuple<const char*, std::string, std::uintmax_t, int> cases[] = {
      {"unsigned", nobodysTable, 0, 5},
      {"altered", altered, 0, 9},
      // Sparse, so that it costs the disk nothing, and larger than any table can be.
      {"too large", system, (std::uintmax_t{1} << 20) + 1, 4},
  };
  for (const auto& [name, text, size, status] : cases) {
    writeFile(inOwnHome("/Library/Logs/wexalib.log"), "");
    ASSERT_TRUE(asUnprivileged([&] {
      writeFile(planted, text);
      if (size > 0) std::filesystem::resize_file(planted, size);
    }));
    EXPECT_TRUE(startSendingHost(host).succeeded()) << name;
    EXPECT_THAT(log(), HasSubstr("dispatchtable.xml, status-[" + std::to_string(status) + "]."))
        << name;
    std::filesystem::remove(planted);
  }
  EXPECT_EQ(server.posts().size(), std::size(cases));
  EXPECT_THAT(nobodys.posts(), IsEmpty());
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
  for (const auto& row : sql("SELECT data ->> 'n' FROM qrm_analytics WHERE client IS NULL")) {
    events.insert(std::stoi(row));
  }
  EXPECT_LT(events.size(), kEvents);
  for (const auto& post : server.posts()) {
    Json::Value body;
    ASSERT_TRUE(Json::Reader().parse(post.body, body));
    for (const auto& event : body["events"]) events.insert(event["n"].asInt());
  }
  EXPECT_EQ(events.size(), kEvents);
}

}  // namespace
}  // namespace talvo::test
