// What a test sees of the named semaphores from outside. Only for programs that link the library's
// objects.
#pragma once

#include <sys/sem.h>

#include <optional>
#include <string>

#include "os/named_semaphore.h"

namespace talvo::test {

// The set that stands for the name, if there is one.
inline std::optional<int> semaphoreSet(const std::string& name) {
  const int set = ::semget(os::NamedSemaphore::keyOf(name), 0, 0);
  if (set == -1) return std::nullopt;
  return set;
}

inline std::optional<mode_t> semaphoreMode(const std::string& name) {
  const auto set = semaphoreSet(name);
  semid_ds state{};
  if (!set || ::semctl(*set, 0, IPC_STAT, &state) != 0) return std::nullopt;
  return state.sem_perm.mode & 0777;
}

}  // namespace talvo::test
