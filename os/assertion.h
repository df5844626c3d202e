// Ending the process over a broken promise.
#pragma once

#include <cstdint>

namespace talvo::os {

// Reports a failed assertion as the C library does, and aborts, in every kind of build.
[[noreturn]] void failAssertion(const char* expression, const char* function, const char* file,
                                std::uint32_t line);

}  // namespace talvo::os
