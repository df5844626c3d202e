#include "pcd/pcf/store_semaphore.h"

#include <cstdint>
#include <mutex>
#include <utility>

namespace talvo::pcf {
namespace {

constexpr const char* kSemaphoreName = "/PcfClientSemaphore";
constexpr os::Mode kSemaphoreMode = 0777;

// Nothing here has a destructor, so a session may outlive the library's statics.
constinit os::ForkSafeMutex sharesMutex;
constinit std::int32_t shareCount = 0;
constinit os::NamedSemaphore* sharedSemaphore = nullptr;

os::NamedSemaphore* addShare() {
  const std::lock_guard lock(sharesMutex);
  if (shareCount == 0) {
    auto opened = os::NamedSemaphore::open(kSemaphoreName, kSemaphoreMode);
    if (opened) sharedSemaphore = new os::NamedSemaphore(*opened);
  }
  ++shareCount;
  return sharedSemaphore;
}

}  // namespace

SemaphoreShare::SemaphoreShare(std::chrono::milliseconds patience)
    : semaphore_(addShare()), patience_(patience) {}

SemaphoreShare::~SemaphoreShare() {
  const std::lock_guard lock(sharesMutex);
  if (--shareCount > 0 || sharedSemaphore == nullptr) return;
  sharedSemaphore->unlink();
  delete std::exchange(sharedSemaphore, nullptr);
}

}  // namespace talvo::pcf
