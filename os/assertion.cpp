#include "os/assertion.h"

// The C library declares its routine only where assertions are on.
#undef NDEBUG
#include <cassert>

namespace talvo::os {

void failAssertion(const char* expression, const char* function, const char* file,
                   std::uint32_t line) {
  __assert_fail(expression, file, line, function);
}

}  // namespace talvo::os
