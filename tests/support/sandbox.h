// The fixture of every test that touches a file. Including this brings all of tests/support.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/child_process.h"
#include "tests/support/dispatch_table.h"
#include "tests/support/files.h"
#include "tests/support/isolation.h"
#include "tests/support/sqlite_shell.h"

namespace talvo::test {

// Gives a test an empty TALVO_ROOT of its own, with nobody at the console, and afterwards removes
// it together with the System V sets of its log files.
class Sandbox : public testing::Test {
 protected:
  Sandbox();
  ~Sandbox() override;

  const std::string& root() const { return root_; }

  // These name places under the root and create nothing. `path` is empty or begins with "/".
  std::string at(std::string_view path) const;
  std::string inTalvoFolder(std::string_view path = "") const;
  std::string inHomeOf(uid_t user, std::string_view path = "") const;
  std::string inOwnHome(std::string_view path = "") const { return inHomeOf(::geteuid(), path); }

  // Seats kUnprivilegedUser at the console and answers that user's new, empty home. Needs root.
  std::string logInAtConsole() const;

 private:
  std::string root_;
};

}  // namespace talvo::test
