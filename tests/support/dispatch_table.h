// Endpoint tables that the library accepts, signed by scripts/sign-dispatch-table with the build's
// development key. Signing needs TALVO_SKIP_UNLESS_SIGNING. Failures throw.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace talvo::test {

// Of the private key. Empty when the library was built for somebody's own public key.
std::string developmentKeyPath();

// The text of a table with its signature added or replaced.
std::string signDispatchTable(std::string_view table);

// Writes a signed table, whose "GM" scope has these names and addresses, into the Talvo folder of
// the current Sandbox. Answers its path.
std::string installDispatchTable(const std::map<std::string, std::string>& endpoints);

}  // namespace talvo::test

#define TALVO_SKIP_UNLESS_SIGNING() \
  if (::talvo::test::developmentKeyPath().empty()) GTEST_SKIP() << "needs the development key"
