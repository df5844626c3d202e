#include "os/http_request.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "os/host.h"
#include "os/worker_thread.h"

namespace talvo::os {
namespace {

constexpr long kProxyLogins = CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM;
constexpr long kFirstFinalStatus = 200;
constexpr long kFirstRedirectStatus = 300;
constexpr long kFirstErrorStatus = 400;

struct Cause {
  long code;
  HttpOutcome outcome;
};

constexpr Cause kTransferFailures[] = {
    {CURLE_OPERATION_TIMEDOUT, HttpOutcome::timedOut},
    {CURLE_ABORTED_BY_CALLBACK, HttpOutcome::cancelled},
    {CURLE_COULDNT_CONNECT, HttpOutcome::connectionFailed},
    {CURLE_SEND_ERROR, HttpOutcome::connectionFailed},
    {CURLE_RECV_ERROR, HttpOutcome::connectionFailed},
    {CURLE_COULDNT_RESOLVE_HOST, HttpOutcome::unknownHost},
    {CURLE_COULDNT_RESOLVE_PROXY, HttpOutcome::unknownHost},
    {CURLE_GOT_NOTHING, HttpOutcome::badAnswer},
    {CURLE_PARTIAL_FILE, HttpOutcome::badAnswer},
    {CURLE_WEIRD_SERVER_REPLY, HttpOutcome::badAnswer},
    {CURLE_UNSUPPORTED_PROTOCOL, HttpOutcome::badAnswer},  // An answer without a status line.
    {CURLE_SSL_CACERT_BADFILE, HttpOutcome::missingRoot},
};

constexpr Cause kCertificateFaults[] = {
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, HttpOutcome::untrustedRoot},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, HttpOutcome::untrustedRoot},
    {X509_V_ERR_CERT_UNTRUSTED, HttpOutcome::untrustedRoot},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, HttpOutcome::missingRoot},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, HttpOutcome::missingRoot},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, HttpOutcome::missingRoot},
    {X509_V_ERR_CERT_HAS_EXPIRED, HttpOutcome::expiredCertificate},
};

HttpOutcome lookUp(std::span<const Cause> causes, long code) {
  const auto found = std::ranges::find(causes, code, &Cause::code);
  return found != causes.end() ? found->outcome : HttpOutcome::otherFailure;
}

// Empty for none; nothing for an address that is neither HTTP nor HTTPS. Left to itself, libcurl
// would guess a missing scheme, and trust the environment of a set-user-id host.
std::optional<std::string> systemProxyFor(const std::string& url) {
  for (const auto& [scheme, variable] : {std::pair{std::string_view("http://"), "http_proxy"},
                                         std::pair{std::string_view("https://"), "https_proxy"}}) {
    if (::strncasecmp(url.c_str(), scheme.data(), scheme.size()) == 0) {
      return environmentValue(variable).value_or("");
    }
  }
  return std::nullopt;
}

// The host's children must not inherit the connection.
curl_socket_t openSocket(void* /*context*/, curlsocktype /*purpose*/, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
  return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

// Gathers what the peers answer.
class Receiver {
 public:
  void takeHeaderLine(std::string_view line) {
    if (line.starts_with("HTTP/")) headerComplete_ = false;
    if (trimmed(line).empty()) headerComplete_ = true;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.size() > room_) return;
    room_ -= line.size();
    response_.headers[std::string(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
  }

  void takeBody(std::string_view bytes) {
    bytes = bytes.substr(0, room_);
    room_ -= bytes.size();
    response_.body += bytes;
  }

  // The form in which libcurl calls the two above. No exception may pass through its frames.
  template <void (Receiver::*take)(std::string_view)>
  static std::size_t callback(char* bytes, std::size_t /*one*/, std::size_t count, void* self) {
    try {
      (static_cast<Receiver*>(self)->*take)({bytes, count});
      return count;
    } catch (const std::bad_alloc&) {
      return CURL_WRITEFUNC_ERROR;
    }
  }

  bool headerComplete() const { return headerComplete_; }
  HttpResponse response() && { return std::move(response_); }

 private:
  HttpResponse response_;
  std::size_t room_ = HttpResponse::kMaxKeptBytes;
  bool headerComplete_ = false;
};

struct ListDeleter {
  void operator()(curl_slist* list) const { ::curl_slist_free_all(list); }
};

// One exchange. It runs in a multi handle, the only kind that another thread can wake.
class Transfer {
 public:
  Transfer() = default;
  ~Transfer() {
    ::curl_multi_remove_handle(multi_, easy_);
    ::curl_easy_cleanup(easy_);
    ::curl_multi_cleanup(multi_);
  }

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // The request must outlive the transfer.
  bool prepare(const HttpRequest& request) {
    return setConnection(request) && setProxy(request) && setMessage(request) && setReceiver() &&
           ::curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }

  HttpResponse run(const std::stop_token& cancel) && {
    const CURLcode ending = waitForEnd(cancel, hostExit());
    const auto [outcome, status] = judge(ending);
    HttpResponse response = std::move(receiver_).response();
    response.outcome = outcome;
    response.status = static_cast<int>(status);
    response.proxyOffersLogin = (info(CURLINFO_PROXYAUTH_AVAIL) & kProxyLogins) != 0;
    return response;
  }

 private:
  template <typename Value>
  bool set(CURLoption option, Value value) {
    return ::curl_easy_setopt(easy_, option, value) == CURLE_OK;
  }

  long info(CURLINFO item) const {
    long value = 0;
    ::curl_easy_getinfo(easy_, item, &value);
    return value;
  }

  bool setConnection(const HttpRequest& request) {
    const long limit = std::clamp<long>(request.timeLimit.count(), 1,  // 0 would mean no limit.
                                        std::numeric_limits<int>::max());
    return set(CURLOPT_URL, request.url.c_str()) && set(CURLOPT_PATH_AS_IS, 1L) &&
           set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}) &&
           set(CURLOPT_TIMEOUT_MS, limit) && set(CURLOPT_CONNECTTIMEOUT_MS, limit) &&
           set(CURLOPT_OPENSOCKETFUNCTION, &openSocket) &&
           // The signal handlers are the host's.
           set(CURLOPT_NOSIGNAL, 1L) &&
           // A cancel does not wait for a name look-up that hangs.
           set(CURLOPT_QUICK_EXIT, 1L);
  }

  bool setProxy(const HttpRequest& request) {
    const auto proxy = systemProxyFor(request.url);
    return proxy && set(CURLOPT_PROXY, proxy->c_str()) &&
           set(CURLOPT_NOPROXY, environmentValue("no_proxy").value_or("").c_str()) &&
           set(CURLOPT_PROXYAUTH, kProxyLogins) && applyProxyCredentials(request);
  }

  bool applyProxyCredentials(const HttpRequest& request) {
    return request.proxyUser.empty() || (set(CURLOPT_PROXYUSERNAME, request.proxyUser.c_str()) &&
                                         set(CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str()));
  }

  bool setMessage(const HttpRequest& request) {
    for (const auto& [name, value] : request.headers) {
      // To libcurl, "name;" is a field without a value, and "name:" leaves out one of its own.
      const std::string rest = value.empty() ? ";" : ": " + value;
      if (!addHeader(name + rest)) return false;
    }
    bodySize_ = static_cast<curl_off_t>(request.body.size());
    return addHeader("Accept:") && addHeader("Expect:") &&
           set(CURLOPT_HTTPHEADER, headers_.get()) && set(CURLOPT_POSTFIELDSIZE_LARGE, bodySize_) &&
           set(CURLOPT_POSTFIELDS, request.body.data()) &&
           set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  bool addHeader(const std::string& line) {
    curl_slist* first = ::curl_slist_append(headers_.get(), line.c_str());
    if (!headers_) headers_.reset(first);
    return first != nullptr;
  }

  bool setReceiver() {
    return set(CURLOPT_HEADERFUNCTION, &Receiver::callback<&Receiver::takeHeaderLine>) &&
           set(CURLOPT_WRITEFUNCTION, &Receiver::callback<&Receiver::takeBody>) &&
           set(CURLOPT_HEADERDATA, &receiver_) && set(CURLOPT_WRITEDATA, &receiver_) &&
           set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  }

  CURLcode waitForEnd(const std::stop_token& cancel, const std::stop_token& exit) {
    // libcurl shortens the wait to its next time-out.
    constexpr int kLongestWaitMs = 1000;
    const auto wake = [this] { ::curl_multi_wakeup(multi_); };
    const std::stop_callback onCancel(cancel, wake);
    const std::stop_callback onExit(exit, wake);

    while (!cancel.stop_requested() && !exit.stop_requested()) {
      int count = 0;
      if (::curl_multi_perform(multi_, &count) != CURLM_OK) return CURLE_FAILED_INIT;
      if (const CURLMsg* end = ::curl_multi_info_read(multi_, &count)) return end->data.result;
      if (::curl_multi_poll(multi_, nullptr, 0, kLongestWaitMs, nullptr) != CURLM_OK) {
        return CURLE_FAILED_INIT;
      }
    }
    return CURLE_ABORTED_BY_CALLBACK;
  }

  // The send that opens an NTLM login has no body. When a proxy passes it on, libcurl is content
  // with the server's answer to that.
  bool wasBodySent() const {
    curl_off_t sent = 0;
    ::curl_easy_getinfo(easy_, CURLINFO_SIZE_UPLOAD_T, &sent);
    return sent >= bodySize_;
  }

  // The outcome, and the status of an answer.
  std::pair<HttpOutcome, long> judge(CURLcode ending) const {
    const long status = receiver_.headerComplete() ? info(CURLINFO_RESPONSE_CODE) : 0;
    if (ending == CURLE_OK) {
      const bool isAnswer =
          status >= kFirstErrorStatus || (status >= kFirstFinalStatus && wasBodySent());
      return {isAnswer ? HttpOutcome::answered : HttpOutcome::badAnswer, status};
    }
    // A peer that refuses a request without reading its body resets the connection as it hangs up.
    if (ending == CURLE_RECV_ERROR && status >= kFirstErrorStatus) {
      return {HttpOutcome::answered, status};
    }
    if (ending == CURLE_PEER_FAILED_VERIFICATION) {
      return {lookUp(kCertificateFaults, info(CURLINFO_SSL_VERIFYRESULT)), 0};
    }
    const HttpOutcome failure = lookUp(kTransferFailures, ending);
    if (failure == HttpOutcome::timedOut || failure == HttpOutcome::cancelled) return {failure, 0};

    // A proxy that opened no tunnel. The server has seen nothing, so only a refusal is an answer.
    const long tunnel = info(CURLINFO_HTTP_CONNECTCODE);
    if (tunnel >= kFirstErrorStatus) return {HttpOutcome::answered, tunnel};
    return {tunnel >= kFirstRedirectStatus ? HttpOutcome::badAnswer : failure, 0};
  }

  Receiver receiver_;
  curl_off_t bodySize_ = 0;
  std::unique_ptr<curl_slist, ListDeleter> headers_;
  // libcurl refuses a null handle in every call, so `prepare` fails when one could not be made.
  CURLM* multi_ = ::curl_multi_init();
  CURL* easy_ = ::curl_easy_init();
};

}  // namespace

HttpResponse sendRequest(const HttpRequest& request, const std::stop_token& cancel) {
  // Never undone: the host may use libcurl too.
  static const bool ready = ::curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) return {};
  Transfer transfer;
  if (!transfer.prepare(request)) return {};
  return std::move(transfer).run(cancel);
}

}  // namespace talvo::os
