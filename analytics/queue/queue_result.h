#pragma once

namespace talvo::qrm::analytics {

enum QueueResult : int {
  kQueueOk = 0,
  kQueueFailed = 1,  // For a reason that has no code of its own.
  kQueueNoIndices = 2,
  kQueueIoError = 3,
  kQueueNoMemory = 4,
  kQueueNotFound = 5,
  kQueueAccessDenied = 6,
  kQueueConstraint = 7,
  kQueueBusy = 8,
  kQueueCorrupt = 9,
  kQueueNoUserFolder = 13,
};

QueueResult toQueueResult(int sqliteResult);

}  // namespace talvo::qrm::analytics
