// A host that starts an upload and exits under it.
// Its argument says when:
//
//   <number>  after that many microseconds
//   <path>    once that file exists, and a child that it then forks has exited
//   progress  from the progress function
//   late      first, and then tries the upload from an exit handler

#include <openssl/crypto.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "talvo/analytics.h"

namespace {

using namespace talvo::qrm::analytics;

AnalyticsClient* client = nullptr;
std::atomic<bool> tornDown = false;
bool isChild = false;

void require(bool condition, int status) {
  if (!condition) ::_exit(status);
}

// Runs last. A thread that is still at work gets the time to fall over what has been freed.
void linger() {
  tornDown = true;
  ::usleep(100'000);
}

// Runs after the library's exit handler. A child has no thread that could end the upload.
void releaseAtExit() {
  require(releaseInstance(&client, 0, 0) == (isChild ? kAnalyticsFailed : kAnalyticsOk), 30);
}

void forkAChildThatExits() {
  // A sanitizer's allocator may be copied while another thread holds its lock.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  const pid_t child = ::fork();
  isChild = child == 0;
  if (isChild) std::exit(0);
  int status = -1;
  require(::waitpid(child, &status, 0) == child && status == 0, 31);
#endif
}

void uploadAfterOpenSslIsGone() {
  require(client->sendAnalytics({}) == kAnalyticsOk, 20);
  require(client->sendEvents(nullptr, 1, false) == kAnalyticsFailed, 21);
  require(releaseInstance(&client, 0, 0) == kAnalyticsOk, 22);
}

}  // namespace

int main(int, char** argv) {
  const std::string when = argv[1];
  std::atexit(when == "late" ? uploadAfterOpenSslIsGone : linger);
  // As a host that uses OpenSSL itself, and so has it torn down at exit.
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);

  client = createInstance({kCallerMirel, "project", "halcyra", ""}, 0);
  client->setDeviceGuid("device");
  if (when == "late") return 0;
  if (when.starts_with('/')) std::atexit(releaseAtExit);

  const ProgressFunction exiting = [](UploadProgress*) { std::exit(0); };
  const ProgressFunction checking = [](UploadProgress*) { require(!tornDown, 10); };
  require(client->sendEvents(when == "progress" ? exiting : checking, 1000, false) == 0, 11);

  if (when == "progress") {
    ::pause();
  } else if (when.starts_with('/')) {
    while (::access(when.c_str(), F_OK) != 0) ::usleep(1000);
    forkAChildThatExits();
  } else {
    ::usleep(std::stoi(when));
  }
}
