#include "os/worker_thread.h"

#include <openssl/crypto.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace talvo::os {
namespace {

// Only a thread that is stuck in the host's own code, or behind another process's lock, uses it up.
constexpr std::chrono::seconds kExitPatience{5};

thread_local bool isWorker = false;

// The running threads of one process. Never destroyed, since they may outlive every destructor.
class Workers {
 public:
  // A forked child has none of its parent's threads, and must not touch the locks that they held.
  static Workers& ofThisProcess() {
    static constinit std::atomic<Workers*> current = nullptr;
    Workers* known = current.load();
    if (known != nullptr && known->process_ == ::getpid()) return *known;
    auto fresh = std::make_unique<Workers>();
    return current.compare_exchange_strong(known, fresh.get()) ? *fresh.release() : *known;
  }

  std::stop_token exitToken() const { return exit_.get_token(); }

  bool enter() {
    const std::lock_guard lock(mutex_);
    if (exit_.stop_requested()) return false;
    ++running_;
    return true;
  }

  void leave() {
    const std::lock_guard lock(mutex_);
    --running_;
    left_.notify_all();
  }

  void stopAndWait() {
    exit_.request_stop();
    // The host may call exit from a callback, on one of these very threads.
    const int own = isWorker ? 1 : 0;
    std::unique_lock lock(mutex_);
    left_.wait_for(lock, kExitPatience, [&] { return running_ <= own; });
  }

 private:
  const pid_t process_ = ::getpid();
  std::stop_source exit_;
  std::mutex mutex_;
  std::condition_variable left_;
  int running_ = 0;
};

// OpenSSL frees its state in an exit handler, under any handshake that is still running. Handlers
// run newest first, so starting OpenSSL here puts ours ahead. Once freed, it refuses to start.
bool prepareForExit() {
  if (::OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 0) return false;
  static const bool registered = std::atexit([] { Workers::ofThisProcess().stopAndWait(); }) == 0;
  return registered;
}

// A thread that is created in this scope inherits the mask, so no signal can reach it early.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t blocked;
    ::sigfillset(&blocked);
    // A blocked fault would kill the host without running its crash handler.
    for (const int fault : {SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP}) {
      ::sigdelset(&blocked, fault);
    }
    ::pthread_sigmask(SIG_BLOCK, &blocked, &former_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &former_, nullptr); }

  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t former_{};
};

// Where a platform collects the temporary objects of a thread. Linux has nothing to collect.
struct AutoreleasePool {};

void threadMain(Workers* workers, std::function<void()> function) {
  isWorker = true;
  try {
    [[maybe_unused]] const AutoreleasePool pool;
    function();
  } catch (...) {
    // There is nobody to tell, and letting it out would end the host.
  }
  // Left to the end of the thread, these two would run after the exit has stopped waiting.
  function = nullptr;
  ::OPENSSL_thread_stop();
  workers->leave();
}

bool launchDetachedThread(Workers& workers, std::function<void()> function) {
  try {
    const SignalsBlocked blocked;
    std::thread(threadMain, &workers, std::move(function)).detach();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool startThread(std::function<void()> function) {
  Workers& workers = Workers::ofThisProcess();
  if (!function || !prepareForExit() || !workers.enter()) return false;
  const bool started = launchDetachedThread(workers, std::move(function));
  if (!started) workers.leave();
  return started;
}

std::stop_token hostExit() {
  return Workers::ofThisProcess().exitToken();
}

}  // namespace talvo::os
