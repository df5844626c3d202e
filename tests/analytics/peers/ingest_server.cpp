#include "tests/analytics/peers/ingest_server.h"

#include <httplib.h>

namespace talvo::test {

IngestServer::IngestServer(Policy policy, const Certificate* certificate) {
  if (certificate != nullptr) {
    server_ = std::make_unique<httplib::SSLServer>(certificate->x509.get(), certificate->key.get());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  server_->Post(".*", [this, policy](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock lock(mutex_);
    const std::size_t number = posts_.size();
    posts_.push_back(
        {request.target, {request.headers.begin(), request.headers.end()}, request.body});
    lock.unlock();
    response.status = policy ? policy(number) : 200;
  });

  const int port = server_->bind_to_any_port("127.0.0.1");
  url_ =
      (certificate != nullptr ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port);
  thread_ = std::jthread([this] { server_->listen_after_bind(); });
  // A stop that comes before the start is lost.
  while (port != -1 && !server_->is_running()) std::this_thread::yield();
}

IngestServer::~IngestServer() {
  server_->stop();
}

std::vector<IngestServer::Post> IngestServer::posts() const {
  const std::lock_guard lock(mutex_);
  return posts_;
}

}  // namespace talvo::test
