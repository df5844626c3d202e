#pragma once

#include <cstdint>

namespace talvo::pcf {

// What every operation of the master store answers.
enum PCFClientResult : std::int32_t {
  kOk = 0,
  kInvalidArgument = 4,
  kNotFound = 5,         // No such file, or no file for the subdomain.
  kOpenFailed = 6,       // The file cannot be read, or is not a regular file.
  kInvalidDocument = 7,  // Not XML, or not one Payload under a Configuration.
  kNotAnElement = 8,     // A text or comment stands where an element is looked for.
  kNoCode = 9,           // A Payload or Other element does not name its subdomain.
  kNoKey = 10,           // No such key, or a Data element without one.
  kWriteFailed = 12,
  kValueTooLong = 13,
  kNoDefaultKey = 255,  // See PCFClientUsingFile.

  // The PCD service gives these a meaning, though no operation answers them.
  kUnavailable = 1,
  kInternalError = 2,
  kNoMemory = 3,
  kReserved = 11,
};

}  // namespace talvo::pcf
