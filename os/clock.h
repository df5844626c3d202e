// Calendar time. Unlike their standard namesakes, any thread may call these.
#pragma once

#include <ctime>

namespace talvo::os {

// All zero for a time that the calendar cannot hold.
std::tm localTime(std::time_t seconds);
std::tm utcTime(std::time_t seconds);

}  // namespace talvo::os
