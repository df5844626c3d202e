// Which thread and which process is running. Any thread may call these.
#pragma once

#include <cstdint>

namespace talvo::os {

// The system's numbers. Only a thread's first call, and the first after a fork, asks the system.
std::int32_t threadId();
std::int32_t processId();

// Whether no process of that number is at work any more: there is none, or only the corpse that
// waits for its parent to collect it. Another process may have been given the number since.
bool hasEnded(std::int32_t process);

// From now on, the child of every fork begins by calling `action`, while it has one thread only.
void runInForkedChildren(void (*action)());

}  // namespace talvo::os
