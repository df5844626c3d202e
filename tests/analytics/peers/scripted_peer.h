// A peer on loopback that says exactly what a test wants, and a real proxy.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/child_process.h"

namespace talvo::test {

class PeerConnection {
 public:
  explicit PeerConnection(int socket) : socket_(socket) {}

  // The header and as much body as it announces; empty once the client has hung up.
  std::string readRequest();
  void write(std::string_view bytes);
  // Says nothing until the client hangs up.
  void stall();

 private:
  bool readMore(std::string& bytes);

  int socket_;
};

// Runs the script for one connection after the other, and hangs up when it returns.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::function<void(PeerConnection&)> script);
  // Gives this answer to every request, and hangs up.
  explicit ScriptedPeer(const std::string& answer);
  ~ScriptedPeer();

  int port() const { return port_; }
  std::string url(const std::string& scheme = "http") const;

 private:
  int listener_;
  int port_ = 0;
  std::thread thread_;
};

// Makes `url` the system's proxy for HTTP and HTTPS while it lives.
class SystemProxy {
 public:
  explicit SystemProxy(const std::string& url);
  ~SystemProxy();
};

// tinyproxy as the system's proxy, with a Basic login. Needs a Sandbox.
class BasicProxy {
 public:
  BasicProxy(const std::string& user, const std::string& password);

 private:
  std::optional<ChildProcess> process_;
  std::optional<SystemProxy> setting_;
};

// The address of a port that nobody listens on.
std::string deadUrl();

}  // namespace talvo::test
