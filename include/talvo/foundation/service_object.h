// The object model behind the flat functions. A host reaches these objects through pointers that
// the library hands out, and through their virtual operations; it never makes one itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace talvo {
class ServiceLoader;
}

// A lock inside the process. Not recursive.
class KestraLock {
 public:
  // Holds a lock for a scope.
  class Guard {
   public:
    explicit Guard(KestraLock& lock) : lock_(lock) { lock_.Lock(); }
    ~Guard() { lock_.Unlock(); }

    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    KestraLock& lock_;
  };

  KestraLock() = default;
  virtual ~KestraLock() {
    if (IsLocked()) Unlock();
  }

  void Lock() {
    mutex_.lock();
    held_.store(true, std::memory_order_relaxed);
  }

  void Unlock() {
    held_.store(false, std::memory_order_relaxed);
    mutex_.unlock();
  }

  // Whether any thread holds the lock.
  bool IsLocked() const { return held_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<bool> held_{false};
};

// A reference-counted object. Whoever creates or gets one owns one reference, drops it with Release
// or ServiceRelease, and leaves the object alone from then on. Any thread may retain and release.
class KestraRefObject {
 public:
  // Adds a reference and answers the object.
  virtual KestraRefObject* Retain() {
    const KestraLock::Guard guard(lock_);
    ++count_;
    return this;
  }

  // Drops a reference. The last one destroys the object.
  virtual void Release() {
    lock_.Lock();
    const bool last = --count_ == 0;
    lock_.Unlock();
    if (last) delete this;
  }

  // The four-character code of the concrete class.
  virtual std::uint32_t TypeCode() const = 0;

 protected:
  KestraRefObject() = default;
  virtual ~KestraRefObject() = default;

  // For a registry that holds no reference: refuses an object whose last Release has begun.
  bool RetainUnlessDying() {
    const KestraLock::Guard guard(lock_);
    if (count_ == 0) return false;
    ++count_;
    return true;
  }

 private:
  std::int32_t count_ = 1;
  KestraLock lock_;
};

// The base of the logging, errno, analytics and PCD services.
class _KestraService : public KestraRefObject {
 protected:
  // The first service of a process creates the loader.
  _KestraService();
  ~_KestraService() override = default;

  talvo::ServiceLoader* loader_;  // Not owned.
};

struct KestraReleaser {
  void operator()(KestraRefObject* object) const { object->Release(); }
};

// Owns one reference, such as the one that a get or create function answers.
template <typename Object>
using KestraRef = std::unique_ptr<Object, KestraReleaser>;
