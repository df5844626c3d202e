#include "tests/analytics/peers/scripted_peer.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdlib>

#include "tests/support/files.h"

namespace talvo::test {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int newSocket() {
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

bool isListening(int port) {
  const int probe = newSocket();
  const sockaddr_in address = loopback(port);
  const bool connected =
      ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return connected;
}

}  // namespace

std::string PeerConnection::readRequest() {
  constexpr std::string_view kEndOfHeader = "\r\n\r\n";
  constexpr std::string_view kLength = "\r\nContent-Length:";
  std::string request;
  while (request.find(kEndOfHeader) == std::string::npos) {
    if (!readMore(request)) return "";
  }
  std::size_t size = request.find(kEndOfHeader) + kEndOfHeader.size();
  if (const std::size_t field = request.find(kLength); field < size) {
    size += std::stoul(request.substr(field + kLength.size()));
  }
  while (request.size() < size) {
    if (!readMore(request)) return "";
  }
  return request;
}

void PeerConnection::write(std::string_view bytes) {
  ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void PeerConnection::stall() {
  for (std::string ignored; readMore(ignored);) ignored.clear();
}

bool PeerConnection::readMore(std::string& bytes) {
  char buffer[4096];
  const ssize_t count = TEMP_FAILURE_RETRY(::read(socket_, buffer, sizeof buffer));
  if (count > 0) bytes.append(buffer, count);
  return count > 0;
}

ScriptedPeer::ScriptedPeer(std::function<void(PeerConnection&)> script) : listener_(newSocket()) {
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::listen(listener_, SOMAXCONN), 0);
  EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size), 0);
  port_ = ntohs(address.sin_port);

  thread_ = std::thread([this, script = std::move(script)] {
    while (true) {
      const int socket = TEMP_FAILURE_RETRY(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
      if (socket == -1) return;
      PeerConnection connection(socket);
      script(connection);
      ::close(socket);
    }
  });
}

ScriptedPeer::ScriptedPeer(const std::string& answer)
    : ScriptedPeer([answer](PeerConnection& client) {
        client.readRequest();
        client.write(answer);
      }) {}

ScriptedPeer::~ScriptedPeer() {
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string ScriptedPeer::url(const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_);
}

SystemProxy::SystemProxy(const std::string& url) {
  for (const char* name : {"http_proxy", "https_proxy"}) ::setenv(name, url.c_str(), 1);
}

SystemProxy::~SystemProxy() {
  for (const char* name : {"http_proxy", "https_proxy", "no_proxy"}) ::unsetenv(name);
}

BasicProxy::BasicProxy(const std::string& user, const std::string& password) {
  const int port = ScriptedPeer("").port();
  const std::string settings = std::string(std::getenv("TALVO_ROOT")) + "/tinyproxy.conf";
  writeFile(settings, "Listen 127.0.0.1\nPort " + std::to_string(port) +
                          "\nLogLevel Critical\nBasicAuth " + user + " " + password + "\n");
  process_.emplace(
      [&] { ::execlp("tinyproxy", "tinyproxy", "-d", "-c", settings.c_str(), nullptr); });
  for (int attempt = 0; attempt < 3000 && !isListening(port); ++attempt) ::usleep(10'000);
  setting_.emplace("http://127.0.0.1:" + std::to_string(port));
}

std::string deadUrl() {
  // Below the range from which the system deals out ports, so no other test can come to own it.
  return "http://127.0.0.1:1";
}

}  // namespace talvo::test
