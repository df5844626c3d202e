// The handler's life. What it does with events is in events.cpp.
#include "analytics/queue/database_handler.h"

#include <exception>
#include <memory>
#include <utility>

#include "analytics/log/loggers.h"
#include "analytics/queue/queue_file.h"

namespace talvo::qrm::analytics {
namespace {

// Processes of every user share them.
constexpr os::Mode kSemaphoreMode = 0777;

// Nothing here has a destructor, so all of it can still be used while the host exits.
constinit std::mutex sharedMutex;
constinit DatabaseHandler* sharedHandler = nullptr;
constinit int references = 0;

std::optional<os::NamedSemaphore> openSemaphore(const char* name) {
  auto semaphore = os::NamedSemaphore::open(name, kSemaphoreMode);
  if (!semaphore) return std::nullopt;
  return *semaphore;
}

}  // namespace

DatabaseHandler* DatabaseHandler::GetInstance(const QueueWaits& waits) noexcept {
  // The facade's first use cleans up in /tmp, which it should not do with the user's rights.
  LogFacade& log = analyticsLog();
  const std::lock_guard lock(sharedMutex);
  if (sharedHandler == nullptr) sharedHandler = create(waits);
  if (sharedHandler == nullptr) return nullptr;

  const auto guard = sharedHandler->hold(sharedHandler->instanceSemaphore_);
  ++references;
  log.debug(kAnalyticsComponent, "Created DB session for analytics");
  return sharedHandler;
}

void DatabaseHandler::ReleaseInstance(DatabaseHandler** handle) noexcept {
  if (handle == nullptr || *handle == nullptr) return;
  const std::lock_guard lock(sharedMutex);
  if (*handle != sharedHandler) return;  // Only the last release clears its caller's pointer.
  {
    const auto guard = sharedHandler->hold(sharedHandler->instanceSemaphore_);
    if (--references > 0) return;
  }
  analyticsLog().error(kAnalyticsComponent, "Closing Database handler session");
  delete std::exchange(sharedHandler, nullptr);
  *handle = nullptr;
}

DatabaseHandler* DatabaseHandler::create(const QueueWaits& waits) noexcept {
  try {
    std::unique_ptr<DatabaseHandler, Deleter> handler(new DatabaseHandler(waits));
    return handler->open() ? handler.release() : nullptr;
  } catch (const std::exception&) {
    analyticsLog().error(kAnalyticsComponent, "Exception occured while creating DB instance");
    return nullptr;
  }
}

DatabaseHandler::DatabaseHandler(const QueueWaits& waits)
    : waits_(waits),
      user_(os::servedUser()),
      instanceSemaphore_(openSemaphore("/AnalyticsInstanceSemaphore")),
      queueSemaphore_(openSemaphore("/AnalyticsQueueSemaphore")) {}

DatabaseHandler::~DatabaseHandler() {
  bool closed = false;
  try {
    const os::UserRights rights(user_);
    closed = db_.close();
  } catch (const std::exception&) {
    // The connection then closes with its own destructor.
  }
  if (!closed) {
    analyticsLog().error(kAnalyticsComponent, "Failed to close sql instance while closing");
  }
  if (instanceSemaphore_) instanceSemaphore_->unlink();
  if (queueSemaphore_) queueSemaphore_->unlink();
}

bool DatabaseHandler::open() {
  const auto guard = hold(instanceSemaphore_);
  const os::UserRights rights(user_);
  std::string path;
  if (const QueueResult result = getDbPath(user_, path); result != kQueueOk) {
    analyticsLog().error(kAnalyticsComponent,
                         "Unable to create analytics session due to failure of db path, Error: %d",
                         result);
    return false;
  }
  if (const QueueResult result = createDbRef(db_, path, waits_); result != kQueueOk) {
    analyticsLog().error(
        kAnalyticsComponent,
        "Unable to create analytics session due to failure while creating DB session, Error: %d",
        result);
    return false;
  }
  return true;
}

os::SemaphoreGuard DatabaseHandler::hold(std::optional<os::NamedSemaphore>& semaphore) const {
  return {semaphore ? &*semaphore : nullptr, waits_.takeover};
}

}  // namespace talvo::qrm::analytics
