// Shared by the sources of os/. Nothing outside that folder includes this.
#pragma once

#include <sys/stat.h>

#include <cerrno>

#include "os/file_system.h"

namespace talvo::os {

// Repeats a system call for as long as a signal of the host's interrupts it.
template <typename Call>
auto uninterrupted(Call call) {
  while (true) {
    const auto answer = call();
    if (answer != -1 || errno != EINTR) return answer;
  }
}

FileInfo toFileInfo(const struct stat& record);

}  // namespace talvo::os
