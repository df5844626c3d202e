#pragma once

#include <cstddef>

namespace talvo {

// Copies the host's preference as text: numbers by "%ld" or "%lf", booleans as YES or NO. Only
// where the host has no such preference, the environment variable of that name stands in. False,
// with the buffer untouched, when there is no value or it does not fit with its terminator.
bool readPreferenceValue(const char* key, char* buffer, std::size_t size);

}  // namespace talvo
