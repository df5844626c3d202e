#include "analytics/http/http_connector.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

#include "foundation/util/strings.h"
#include "os/worker_thread.h"

namespace talvo::qrm::analytics {
namespace {

constexpr int kFirstErrorStatus = 400;
constexpr int kLastErrorStatus = 599;
constexpr int kProxyAuthenticationRequired = 407;
constexpr std::chrono::milliseconds kPauseWithoutThread{50};

constexpr std::pair<os::HttpOutcome, HttpResult> kFailures[] = {
    {os::HttpOutcome::timedOut, HttpResult::timedOut},
    {os::HttpOutcome::cancelled, HttpResult::cancelled},
    {os::HttpOutcome::connectionFailed, HttpResult::connectionFailed},
    {os::HttpOutcome::unknownHost, HttpResult::unknownHost},
    {os::HttpOutcome::badAnswer, HttpResult::badAnswer},
    {os::HttpOutcome::untrustedRoot, HttpResult::untrustedRoot},
    {os::HttpOutcome::missingRoot, HttpResult::missingRoot},
    {os::HttpOutcome::expiredCertificate, HttpResult::expiredCertificate},
    {os::HttpOutcome::otherFailure, HttpResult::otherFailure},
};

bool isPrintableAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char byte) { return byte >= ' ' && byte <= '~'; });
}

bool isSameName(std::string_view one, std::string_view other) {
  return std::ranges::equal(one, other, {}, toAsciiLower, toAsciiLower);
}

std::string contentLength(const std::string& body) {
  if (body.empty()) return "0";
  char text[sizeof "18446744073709551615"];
  formatString(text, sizeof text, "%5zu", body.size());
  return text;
}

void setRequestHeaders(os::HttpRequest& request, const HeaderMap& headers) {
  request.headers = {{"User-Agent", "BraskLib Agent"},
                     {"Content-Type", "text/xml; charset=utf-8"},
                     {"Content-Length", contentLength(request.body)},
                     {"Proxy-Connection", "keep-alive"}};
  for (const auto& header : headers) {
    if (!isPrintableAscii(header.first) || !isPrintableAscii(header.second)) continue;
    std::erase_if(request.headers,
                  [&](const auto& earlier) { return isSameName(earlier.first, header.first); });
    request.headers.emplace_back(header);
  }
}

HttpResult resultOf(const os::HttpRequest& request, const os::HttpResponse& response) {
  for (const auto& [outcome, result] : kFailures) {
    if (outcome == response.outcome) return result;
  }
  if (response.status == kProxyAuthenticationRequired) {
    if (!response.proxyOffersLogin) return HttpResult::cancelled;
    return request.proxyUser.empty() ? HttpResult::proxyLoginNeeded : HttpResult::proxyLoginRefused;
  }
  const bool isError = response.status >= kFirstErrorStatus && response.status <= kLastErrorStatus;
  return isError ? static_cast<HttpResult>(response.status) : HttpResult::success;
}

// Even for want of memory there is a response, so that the completion always hears of the end.
os::HttpResponse sendWithProxyAuth(const os::HttpRequest& request, const std::stop_token& cancel) {
  try {
    os::HttpResponse response = os::sendRequest(request, cancel);
    response.body.resize(stringLength(response.body.c_str()));
    return response;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace

HTTPConnector::~HTTPConnector() {
  cancel();
  waitUntilIdle();
}

bool HTTPConnector::setProxyCredentials(const std::string& user, const std::string& password) {
  if (user.empty()) return false;
  const std::lock_guard lock(mutex_);
  proxyUser_ = user;
  proxyPassword_ = password;
  return true;
}

SendResult HTTPConnector::sendAsync(const std::string& url, const std::string& path,
                                    const std::string& method, const HeaderMap& headers,
                                    std::string body, std::int32_t timeoutSeconds,
                                    Completion completion) {
  std::unique_lock lock(mutex_);
  if (busy_) return SendResult::busy;
  if (url.empty() || path.empty() || method.empty() || !completion) return SendResult::badArgument;

  os::HttpRequest request{.method = method,
                          .url = url + path,
                          .headers = {},
                          .body = std::move(body),
                          .proxyUser = proxyUser_,
                          .proxyPassword = proxyPassword_,
                          .timeLimit = std::chrono::seconds(timeoutSeconds)};
  setRequestHeaders(request, headers);
  cancelRequested_ = std::stop_source();
  // The thread needs the lock to turn the connector idle, so it cannot overtake this assignment.
  busy_ = os::startThread(
      [this, request = std::move(request), cancel = cancelRequested_.get_token(),
       completion = std::move(completion)] { runRequest(request, cancel, completion); });
  if (busy_) return SendResult::started;

  lock.unlock();
  std::this_thread::sleep_for(kPauseWithoutThread);
  return SendResult::noThread;
}

void HTTPConnector::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !busy_; });
}

bool HTTPConnector::cancel() {
  const std::lock_guard lock(mutex_);
  if (busy_) cancelRequested_.request_stop();
  return busy_;
}

void HTTPConnector::runRequest(const os::HttpRequest& request, const std::stop_token& cancel,
                               const Completion& completion) {
  const os::HttpResponse response = sendWithProxyAuth(request, cancel);
  try {
    completion(resultOf(request, response), response.headers, response.body);
  } catch (...) {
    becomeIdle();
    throw;
  }
  becomeIdle();
}

void HTTPConnector::becomeIdle() {
  // Notifies under the lock: whoever sees the connector idle may destroy it.
  const std::lock_guard lock(mutex_);
  busy_ = false;
  idle_.notify_all();
}

}  // namespace talvo::qrm::analytics
