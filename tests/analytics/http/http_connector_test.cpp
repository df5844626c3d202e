#include "analytics/http/http_connector.h"

#include <atomic>

#include "os/base64.h"
#include "tests/analytics/peers/ingest_server.h"
#include "tests/analytics/peers/scripted_peer.h"
#include "tests/support/no_threads.h"
#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using namespace std::string_literals;
using namespace qrm::analytics;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::Pair;

std::string answer(int status, const std::string& fields = "", const std::string& body = "") {
  return "HTTP/1.1 " + std::to_string(status) + " Status\r\n" + fields +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void stall(PeerConnection& client) {
  client.stall();
}

// A connector, and what its last completion was told.
struct Sender {
  SendResult start(const std::string& url, int timeout = 60) {
    result = -1;
    return connector.sendAsync(url, "/in", "POST", headers, body, timeout,
                               [this](HttpResult code, const HeaderMap& map, const auto& text) {
                                 result = static_cast<int>(code);
                                 answerHeaders = map;
                                 answerBody = text;
                               });
  }

  int finish() {
    connector.waitUntilIdle();
    return result;
  }

  int post(const std::string& url, int timeout = 60) {
    EXPECT_EQ(start(url, timeout), SendResult::started);
    return finish();
  }

  HeaderMap headers;
  std::string body = "events";
  std::atomic<int> result = -1;
  HeaderMap answerHeaders;
  std::string answerBody;
  HTTPConnector connector;
};

class HttpConnectorTest : public Sandbox, public Sender {};

TEST_F(HttpConnectorTest, SendsTheFixedHeadersAndThenTheCallers) {
  std::vector<std::string> requests;
  std::string start;
  {
    const ScriptedPeer server([&](PeerConnection& client) {
      requests.push_back(client.readRequest());
      client.write(answer(200));
    });
    start = "POST /in HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
            "\r\nUser-Agent: BraskLib Agent\r\n";
    body = "";
    EXPECT_EQ(post(server.url()), 0);
    body = "a\0b"s;
    headers = {{"x-key", "k"}, {"content-type", "a/b"}, {"bad", "1\r\nEvil: 2"}, {"empty", ""}};
    EXPECT_EQ(post(server.url()), 0);
    body = std::string(2'000'000, 'x');
    EXPECT_EQ(post(server.url()), 0);
  }
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(requests[0], start +
                             "Content-Type: text/xml; charset=utf-8\r\nContent-Length: 0\r\n"
                             "Proxy-Connection: keep-alive\r\n\r\n");
  const std::string rest =
      "\r\nProxy-Connection: keep-alive\r\ncontent-type: a/b\r\nempty:\r\nx-key: k\r\n\r\n";
  EXPECT_EQ(requests[1], start + "Content-Length:     3" + rest + "a\0b"s);
  EXPECT_TRUE(requests[2] == start + "Content-Length: 2000000" + rest + body);
}

TEST_F(HttpConnectorTest, SucceedsOnlyOnAWholeAnswerWithoutAnErrorStatus) {
  const std::pair<std::string, int> cases[] = {
      {answer(200), 0},
      {answer(302, "Location: " + deadUrl() + "\r\n"), 0},
      {answer(399), 0},
      {answer(400), 400},
      {answer(599), 599},
      {answer(600), 0},
      {"", 68},
      {"not HTTP at all\r\n\r\n", 68},
      {"HTTP/1.1 100 Continue\r\n\r\n", 68},
      {"HTTP/1.1 200 OK\r\nServer: cut sho", 68},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\ncut", 68},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(post(ScriptedPeer(text).url()), expected) << text;
  }
}

TEST_F(HttpConnectorTest, HandsOverTheAnswerWithinBounds) {
  EXPECT_EQ(post(ScriptedPeer(answer(404, "A:  1 \r\nB: 2\r\nB: 3\r\n", "no\0such"s)).url()), 404);
  EXPECT_THAT(answerHeaders,
              ElementsAre(Pair("A", "1"), Pair("B", "3"), Pair("Content-Length", "7")));
  EXPECT_EQ(answerBody, "no");

  constexpr std::size_t kKept = os::HttpResponse::kMaxKeptBytes;
  EXPECT_EQ(post(ScriptedPeer(answer(200, "", std::string(3 * kKept, 'x'))).url()), 0);
  EXPECT_LE(answerBody.size(), kKept);
}

TEST_F(HttpConnectorTest, TellsWhyNoServerWasReached) {
  EXPECT_EQ(post(deadUrl()), 65);
  // No question about a label of this length can be put to a name server.
  EXPECT_EQ(post("http://" + std::string(64, 'x') + ".invalid"), 66);

  const ScriptedPeer server(answer(200));
  EXPECT_EQ(post(server.url("ftp")), 70);
  EXPECT_EQ(post("127.0.0.1:" + std::to_string(server.port())), 70);

  const ScriptedPeer silent(stall);
  EXPECT_EQ(post(silent.url(), 1), 2);
  EXPECT_EQ(post(silent.url("https"), 1), 2) << "still connecting";
  EXPECT_EQ(post(silent.url(), 0), 2);
}

TEST_F(HttpConnectorTest, VerifiesTheServersCertificate) {
  TALVO_SKIP_UNLESS_ISOLATED();
  const TrustedAuthority trusted;
  const Certificate stranger = makeAuthority("Stranger");
  const std::pair<Certificate, int> cases[] = {
      {makeCertificate(trusted.certificate()), 0},
      {makeCertificate(nullptr), 97},
      {makeCertificate(&stranger), 98},
      {makeCertificate(trusted.certificate(), "127.0.0.1", -1), 99},
      {makeCertificate(trusted.certificate(), "127.0.0.2"), 70},
  };
  for (const auto& [certificate, expected] : cases) {
    const IngestServer server({}, &certificate);
    EXPECT_EQ(post(server.url()), expected);
    EXPECT_EQ(server.posts().size(), expected == 0 ? 1 : 0);
  }
}

TEST_F(HttpConnectorTest, StaysIdleWhenARequestDoesNotStart) {
  const auto never = [](auto&&...) { ADD_FAILURE(); };
  EXPECT_EQ(connector.sendAsync("", "/", "POST", {}, "", 1, never), SendResult::badArgument);
  EXPECT_EQ(connector.sendAsync("u", "", "POST", {}, "", 1, never), SendResult::badArgument);
  EXPECT_EQ(connector.sendAsync("u", "/", "", {}, "", 1, never), SendResult::badArgument);
  EXPECT_EQ(connector.sendAsync("u", "/", "POST", {}, "", 1, {}), SendResult::badArgument);
  {
    const NoThreads noThreads;
    EXPECT_EQ(connector.sendAsync("u", "/", "POST", {}, "", 1, never), SendResult::noThread);
  }
  EXPECT_FALSE(connector.cancel());

  const auto throwing = [](auto&&...) { throw std::runtime_error("in the completion"); };
  EXPECT_EQ(connector.sendAsync(deadUrl(), "/", "POST", {}, "", 9, throwing), SendResult::started);
  connector.waitUntilIdle();
  EXPECT_EQ(post(deadUrl()), 65);
}

TEST_F(HttpConnectorTest, CancelStopsItsOwnRequestAndNoOther) {
  Gate arrived;
  Gate mayAnswer;
  const IngestServer server([&](std::size_t) {
    arrived.open();
    mayAnswer.wait();
    return 200;
  });
  Sender other;
  ASSERT_EQ(other.start(server.url()), SendResult::started);
  arrived.wait();
  EXPECT_EQ(other.start(deadUrl()), SendResult::busy);

  // At once, and at any later point of a request or a handshake.
  const ScriptedPeer silent(stall);
  for (int delay = 0; delay < 20; ++delay) {
    ASSERT_EQ(start(silent.url(delay % 2 == 0 ? "http" : "https")), SendResult::started);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    EXPECT_TRUE(connector.cancel());
    EXPECT_EQ(finish(), 5);
  }

  mayAnswer.open();
  EXPECT_EQ(other.finish(), 0);
  EXPECT_EQ(post(server.url()), 0) << "a cancel does not outlast its request";
}

TEST_F(HttpConnectorTest, LogsInToARealProxy) {
  TALVO_SKIP_UNLESS_ISOLATED();
  const BasicProxy proxy("ann", "sesame");
  const TrustedAuthority trusted;
  const Certificate certificate = makeCertificate(trusted.certificate());

  for (const Certificate* tls : {static_cast<const Certificate*>(nullptr), &certificate}) {
    const IngestServer server({}, tls);
    SCOPED_TRACE(server.url());
    Sender sender;
    EXPECT_EQ(sender.post(server.url()), 190);
    EXPECT_TRUE(sender.connector.setProxyCredentials("ann", "sesame"));
    EXPECT_FALSE(sender.connector.setProxyCredentials("", "other"));
    EXPECT_EQ(sender.post(server.url()), 0);

    const auto posts = server.posts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].body, "events");
    EXPECT_FALSE(posts[0].headers.contains("Proxy-Authorization"));
  }

  ::setenv("no_proxy", "127.0.0.1", 1);
  EXPECT_EQ(post(ScriptedPeer(answer(200)).url()), 0);
}

TEST_F(HttpConnectorTest, TellsHowAProxyRefused) {
  const auto challenge = [](const std::string& scheme) {
    return answer(407, "Proxy-Authenticate: " + scheme + "\r\nConnection: close\r\n");
  };
  const std::tuple<std::string, std::string, int> cases[] = {
      {challenge("Basic realm=\"r\""), "", 190},
      {challenge("Basic realm=\"r\""), "ann", 191},
      {challenge("Unheard-Of"), "ann", 5},
      {answer(407), "", 5},
      {answer(502), "ann", 502},
  };
  for (const char* url : {"http://127.0.0.1:1", "https://127.0.0.1:1"}) {
    for (const auto& [text, user, expected] : cases) {
      const ScriptedPeer proxy(text);
      const SystemProxy setting(proxy.url());
      Sender sender;
      sender.connector.setProxyCredentials(user, "wrong");
      EXPECT_EQ(sender.post(url), expected) << url << '\n' << text;
    }
  }

  // A proxy's word about a tunnel is no answer of the server's.
  for (const int status : {200, 302}) {
    const ScriptedPeer proxy(answer(status));
    const SystemProxy setting(proxy.url());
    EXPECT_NE(post("https://127.0.0.1:1"), 0) << status;
  }
}

// The decoded NTLM message of a request.
std::string ntlmMessage(const std::string& request) {
  constexpr std::string_view kField = "Proxy-Authorization: NTLM ";
  const std::size_t field = request.find(kField);
  if (field == std::string::npos) return "";
  const std::size_t start = field + kField.size();
  return base64::decodeStrictly(request.substr(start, request.find('\r', start) - start),
                                base64::kStandard);
}

// The text that the eight bytes at `offset` of a short message describe.
std::string ntlmText(const std::string& message, std::size_t offset) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(message.at(at)); };
  return message.substr(byte(offset + 4) + 256 * byte(offset + 5), byte(offset));
}

TEST_F(HttpConnectorTest, LogsInWithNtlmInThreeSends) {
  // Type 2: no target name, 8-bit texts and NTLM, and a nonce.
  const std::string challenge = "NTLMSSP\0\2\0\0\0"s + std::string(8, '\0') + "\2\2\0\0nonce123"s;
  for (const auto& [verdict, expected] :
       {std::pair{answer(200), 0}, std::pair{answer(407, "Proxy-Authenticate: NTLM\r\n"), 191}}) {
    std::vector<std::string> requests;
    {
      const ScriptedPeer proxy([&, last = verdict](PeerConnection& client) {
        const std::string offer = "Proxy-Authenticate: NTLM";
        for (const std::string& reply :
             {answer(407, offer + "\r\n", "first"),
              answer(407, offer + " " + base64::encode(challenge, base64::kStandard) + "\r\n"),
              last}) {
          requests.push_back(client.readRequest());
          client.write(reply);
        }
      });
      const SystemProxy setting(proxy.url());
      connector.setProxyCredentials("CORP\\ann", "sesame");
      EXPECT_EQ(post(deadUrl()), expected);
    }
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(ntlmMessage(requests[0]), "");
    EXPECT_EQ(ntlmMessage(requests[1]).substr(0, 9), "NTLMSSP\0\1"s);
    const std::string login = ntlmMessage(requests[2]);
    EXPECT_EQ(ntlmText(login, 28), "CORP");
    EXPECT_EQ(ntlmText(login, 36), "ann");
    EXPECT_THAT(login, Not(HasSubstr("sesame")));
    EXPECT_THAT(requests[2], EndsWith("\r\n\r\nevents"));
    EXPECT_EQ(answerBody, "");
  }
}

// The send that opens an NTLM login has no body, and a proxy may pass it on all the same.
TEST_F(HttpConnectorTest, AnAnswerToARequestWithoutItsBodyIsNoSuccess) {
  const ScriptedPeer proxy([](PeerConnection& client) {
    client.readRequest();
    client.write(answer(407, "Proxy-Authenticate: NTLM\r\n"));
    EXPECT_THAT(client.readRequest(), EndsWith("\r\n\r\n"));
    client.write(answer(200));
  });
  const SystemProxy setting(proxy.url());
  connector.setProxyCredentials("ann", "sesame");
  EXPECT_EQ(post(deadUrl()), 68);
}

}  // namespace
}  // namespace talvo::test
