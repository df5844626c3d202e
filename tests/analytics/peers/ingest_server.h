#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/analytics/peers/certificates.h"

namespace httplib {
class Server;
}

namespace talvo::test {

// A real HTTP or HTTPS server on loopback that takes every POST and remembers it.
class IngestServer {
 public:
  struct Post {
    std::string target;
    std::multimap<std::string, std::string> headers;
    std::string body;
  };

  // Answers the status for the post of that number, from 0. It may take its time.
  using Policy = std::function<int(std::size_t number)>;

  explicit IngestServer(Policy policy = {}, const Certificate* certificate = nullptr);
  ~IngestServer();

  const std::string& url() const { return url_; }
  std::vector<Post> posts() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Post> posts_;
  std::unique_ptr<httplib::Server> server_;
  std::string url_;
  std::jthread thread_;
};

}  // namespace talvo::test
