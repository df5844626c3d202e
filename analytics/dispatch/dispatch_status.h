#pragma once

namespace talvo::qrm::analytics {

enum DispatchStatus : int {
  kDispatchOk = 0,
  kDispatchNoBundleFolder = 1,
  kDispatchNotFound = 3,
  kDispatchUnreadable = 4,
  kDispatchMalformed = 5,
  kDispatchDigestFailed = 6,
  kDispatchBadSignature = 7,  // Not a digest that was signed with our key.
  kDispatchMismatch = 9,      // The digest of other bytes; also a signed table that lacks a scope.
  kDispatchInvalidArgument = 17,
};

}  // namespace talvo::qrm::analytics
