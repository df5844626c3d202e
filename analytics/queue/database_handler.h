#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/queue/connection.h"
#include "analytics/queue/queue_result.h"
#include "analytics/queue/queue_waits.h"
#include "os/named_semaphore.h"
#include "os/user.h"

namespace talvo::qrm::analytics {

using EventIndex = std::int64_t;
using EventTexts = std::map<EventIndex, std::string>;

// The longest event text that the queue takes and an upload carries. Our own events take a few KiB,
// and a batch of 25 such texts stays a request of modest size.
inline constexpr std::int64_t kMaxEventBytes = 40 * 1024;

// The events that wait for their upload, in a SQLite file of the console user's that all processes
// share. A process has one handler, which stays with the user and the file for which it was opened:
// once that file is removed or replaced, every operation answers kQueueAccessDenied. Any thread may
// call anything here, even while the host exits, and nothing throws.
class DatabaseHandler {
 public:
  // The shared handler with one more reference, or null when the file cannot be opened. `waits`
  // counts only in the call that opens it.
  static DatabaseHandler* GetInstance(const QueueWaits& waits = {}) noexcept;

  // Drops a reference. The last one destroys the handler and clears `*handle`. Ignores null.
  static void ReleaseInstance(DatabaseHandler** handle) noexcept;

  // Appends an event to the queue named `type`. It is on the disk when the answer is kQueueOk.
  QueueResult queueEvent(std::string_view data, std::string_view type,
                         const std::string& client) noexcept;

  // Leases up to `limit` events, or all for a negative limit, and adds them to `out`. Nobody gets
  // them again for 600 seconds. After a failure nothing is leased and `out` is as it was. Rows that
  // are longer than kMaxEventBytes are removed, and logged, instead of being read.
  QueueResult fetchEvents(EventTexts& out, std::string_view type, std::int64_t limit) noexcept;

  // Deletes the events, or counts a failure against each; all of them or none. An event is dropped
  // at its 51st failure.
  QueueResult updateEventStatus(const std::vector<EventIndex>& indices, bool success) noexcept;

 private:
  struct Deleter {
    void operator()(DatabaseHandler* handler) const { delete handler; }
  };

  explicit DatabaseHandler(const QueueWaits& waits);
  ~DatabaseHandler();

  static DatabaseHandler* create(const QueueWaits& waits) noexcept;
  bool open();

  os::SemaphoreGuard hold(std::optional<os::NamedSemaphore>& semaphore) const;
  template <typename Operation>
  QueueResult exclusively(Operation operation) noexcept;

  const QueueWaits waits_;
  const std::optional<os::User> user_;
  // Empty when the system refuses one. SQLite's locks then keep the processes apart on their own.
  std::optional<os::NamedSemaphore> instanceSemaphore_;
  std::optional<os::NamedSemaphore> queueSemaphore_;
  // A semaphore can be taken over from a holder that is only slow, so it cannot guard `db_`.
  std::mutex mutex_;
  Connection db_;
};

}  // namespace talvo::qrm::analytics
