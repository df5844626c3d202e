// The library's one way to start a thread, and what becomes of its threads when the host exits.
// Any thread may call these.
#pragma once

#include <functional>
#include <stop_token>

namespace talvo::os {

// Runs the function on a detached thread. The thread takes none of the host's signals and raises no
// SIGPIPE there, and an exception ends only the function. False, with nothing started, for an empty
// function, when the system refuses, and once the host is exiting.
[[nodiscard]] bool startThread(std::function<void()> function);

// Asks for a stop when the host exits. The exit then waits a few seconds for the started threads,
// before it tears down OpenSSL and whatever was built before the first of them.
std::stop_token hostExit();

}  // namespace talvo::os
