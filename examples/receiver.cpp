// The demo's ingest service. Listens on a free loopback port, and prints first that port and then
// the body of every batch.

#include <httplib.h>

#include <iostream>

int main() try {
  httplib::Server server;
  server.Post("/ingest/", [](const httplib::Request& request, httplib::Response& /*response*/) {
    std::cout << request.body << std::flush;
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) return 1;
  std::cout << port << std::endl;
  return server.listen_after_bind() ? 0 : 1;
} catch (const std::exception& error) {
  std::cerr << error.what() << '\n';
  return 1;
}
