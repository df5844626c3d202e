// How long the library waits for a lock that every user of the machine may take: the lock of a log
// file and the locks of the cache documents.
#pragma once

#include <chrono>

namespace talvo::os {

// Another user can hold such a lock for ever. A wait that runs out fails the work at hand, so that
// nobody can stop a host.
inline constexpr std::chrono::seconds kLockBound{30};

// kLockBound, unless tests have shortened it. Any thread.
std::chrono::milliseconds lockBound();
void setLockBound(std::chrono::milliseconds bound);

}  // namespace talvo::os
