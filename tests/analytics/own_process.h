// A log facade stays with the file that it opened first, so only a test that has its process to
// itself finds the log in its sandbox. CTest runs every test that way.
#pragma once

#include <gtest/gtest.h>

#define TALVO_SKIP_UNLESS_OWN_PROCESS()                            \
  if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1) \
  GTEST_SKIP() << "needs a process of its own"
