#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "os/file_system.h"
#include "os/status.h"

namespace talvo::os {

// A lock that the processes of the whole machine share by name. Any thread may use it. The system
// does not give it back when its holder dies, which is why a waiter takes it over in the end.
class NamedSemaphore {
 public:
  // Opens the semaphore, or creates it free and with exactly `mode`. The name begins with "/".
  static Result<NamedSemaphore> open(const std::string& name, Mode mode);

  // Waits for the semaphore. After `patience` the holder is taken to be gone, and the semaphore is
  // released in its stead. Signals do not end the wait.
  void acquire(std::chrono::milliseconds patience);
  void release();

  // Removes the name. Whoever has the semaphore open keeps it; later comers get a new one.
  void unlink();

 private:
  struct Closer {
    void operator()(void* handle) const;
  };

  NamedSemaphore(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}

  std::unique_ptr<void, Closer> handle_;
  std::string name_;
};

// Holds a semaphore for a scope. Does nothing for a null one.
class SemaphoreGuard {
 public:
  SemaphoreGuard(NamedSemaphore* semaphore, std::chrono::milliseconds patience)
      : semaphore_(semaphore) {
    if (semaphore_ != nullptr) semaphore_->acquire(patience);
  }
  ~SemaphoreGuard() {
    if (semaphore_ != nullptr) semaphore_->release();
  }

  SemaphoreGuard(const SemaphoreGuard&) = delete;
  SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;

 private:
  NamedSemaphore* semaphore_;
};

}  // namespace talvo::os
