// HTTP/1.1, plain or over verified TLS, through the system's proxies.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace talvo::os {

struct HttpRequest {
  std::string method;
  std::string url;
  // Sent as they stand and in this order. No name or value may hold a line break.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Given only to a proxy that asks. For NTLM, the user may be a domain, a backslash and a name.
  std::string proxyUser;
  std::string proxyPassword;
  // For the whole exchange, the login at a proxy included.
  std::chrono::milliseconds timeLimit{0};
};

enum class HttpOutcome {
  answered,  // By the server and to the end, or by any peer with a status of 400 or more.
  timedOut,
  cancelled,
  connectionFailed,
  unknownHost,
  badAnswer,  // None; or one that is cut short, is not HTTP, or came without the body being sent.
  untrustedRoot,
  missingRoot,
  expiredCertificate,
  otherFailure,
};

struct HttpResponse {
  // Header fields and body beyond this are read and dropped, so no peer can exhaust the host.
  static constexpr std::size_t kMaxKeptBytes = 1 << 20;

  HttpOutcome outcome = HttpOutcome::otherFailure;
  int status = 0;
  // Whether a proxy asked for a login of a kind that we can give: Basic, Digest or NTLM.
  bool proxyOffersLogin = false;
  // Of every answer of the exchange; a later field replaces an earlier one of its name.
  std::map<std::string, std::string> headers;
  std::string body;
};

// Waits for the answer, until `cancel` asks for a stop or the host exits. Follows no redirect. Call
// it on a thread of startThread, which keeps SIGPIPE and the host's exit handlers away from it.
HttpResponse sendRequest(const HttpRequest& request, const std::stop_token& cancel);

}  // namespace talvo::os
