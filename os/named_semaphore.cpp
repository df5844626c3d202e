#include "os/named_semaphore.h"

#include <fcntl.h>
#include <semaphore.h>

#include <ctime>

#include "os/posix.h"

#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>
#endif

namespace talvo::os {
namespace {

constexpr unsigned kFree = 1;

bool acquireWithin(sem_t* semaphore, std::chrono::nanoseconds patience) {
  using std::chrono::seconds;
  // The steady clock is CLOCK_MONOTONIC, so setting the time neither cuts nor stretches the wait.
  const auto end = std::chrono::steady_clock::now().time_since_epoch() + patience;
  const timespec deadline{.tv_sec = end / seconds(1), .tv_nsec = (end % seconds(1)).count()};
  return uninterrupted([&] { return ::sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline); }) == 0;
}

}  // namespace

Result<NamedSemaphore> NamedSemaphore::open(const std::string& name, Mode mode) {
  const std::string file = "/dev/shm/sem." + name.substr(1);
  // Another process may create or unlink the name between the two calls.
  while (true) {
    // Anybody can put an empty file there. It would open, and its first use would end the host.
    if (const auto info = fileInfo(file, Links::noFollow); info && info->size < sizeof(sem_t)) {
      return Status(std::errc::invalid_argument);
    }
    if (sem_t* opened = ::sem_open(name.c_str(), 0); opened != SEM_FAILED) {
      return NamedSemaphore(opened, name);
    }
    if (errno != ENOENT) return Status::lastError();

    if (sem_t* created = ::sem_open(name.c_str(), O_CREAT | O_EXCL, mode, kFree);
        created != SEM_FAILED) {
      // The host's umask has narrowed the mode, and only the file behind the name can widen it.
      (void)setMode(file, mode, Links::noFollow);
      return NamedSemaphore(created, name);
    }
    if (errno != EEXIST) return Status::lastError();
  }
}

void NamedSemaphore::acquire(std::chrono::milliseconds patience) {
  auto* semaphore = static_cast<sem_t*>(handle_.get());
  if (::sem_trywait(semaphore) == 0) return;
  while (!acquireWithin(semaphore, patience)) release();
#ifdef __SANITIZE_THREAD__
  // ThreadSanitizer sees the release, but does not know sem_clockwait.
  __tsan_acquire(semaphore);
#endif
}

void NamedSemaphore::release() {
  ::sem_post(static_cast<sem_t*>(handle_.get()));
}

void NamedSemaphore::unlink() {
  ::sem_unlink(name_.c_str());
}

void NamedSemaphore::Closer::operator()(void* handle) const {
  ::sem_close(static_cast<sem_t*>(handle));
}

}  // namespace talvo::os
