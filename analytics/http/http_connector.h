#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>

#include "os/http_request.h"

namespace talvo::qrm::analytics {

using HeaderMap = std::map<std::string, std::string>;

// How a request ended. An HTTP status of 400 to 599, except 407, is its own result.
enum class HttpResult : std::int32_t {
  success = 0,  // The server answered, to the end, with any other status.
  timedOut = 2,
  cancelled = 5,  // Also a proxy that asks for a login of a kind that we cannot give.
  connectionFailed = 65,
  unknownHost = 66,
  badAnswer = 68,
  otherFailure = 70,
  untrustedRoot = 97,
  missingRoot = 98,
  expiredCertificate = 99,
  proxyLoginNeeded = 190,
  proxyLoginRefused = 191,
};

enum class SendResult : std::int32_t { started = 0, noThread = 1, badArgument = 4, busy = 6 };

// Sends one request at a time, each on a thread of its own. Any thread may call it. It logs
// nothing: addresses, headers and credentials hold secrets.
class HTTPConnector {
 public:
  // Runs on the request's thread, before the connector turns idle. The body ends before its first
  // zero byte.
  using Completion = std::function<void(HttpResult, const HeaderMap&, const std::string& body)>;

  HTTPConnector() = default;
  // Cancels a request that is under way, and waits for its completion.
  ~HTTPConnector();

  HTTPConnector(const HTTPConnector&) = delete;
  HTTPConnector& operator=(const HTTPConnector&) = delete;

  // For the requests that start from now on. False, with nothing changed, for an empty user.
  bool setProxyCredentials(const std::string& user, const std::string& password);

  // Starts a request to `url` followed by `path`; only then is the completion called. A header
  // replaces the fixed one of its name in any case, and is left out unless it is printable ASCII.
  SendResult sendAsync(const std::string& url, const std::string& path, const std::string& method,
                       const HeaderMap& headers, std::string body, std::int32_t timeoutSeconds,
                       Completion completion);

  // Not from the completion.
  void waitUntilIdle();

  // Stops this connector's request, without waiting for it. False when there is none.
  bool cancel();

 private:
  void runRequest(const os::HttpRequest& request, const std::stop_token& cancel,
                  const Completion& completion);
  void becomeIdle();

  std::mutex mutex_;
  std::condition_variable idle_;
  bool busy_ = false;
  std::stop_source cancelRequested_;  // A new one for each request.
  std::string proxyUser_;
  std::string proxyPassword_;
};

}  // namespace talvo::qrm::analytics
