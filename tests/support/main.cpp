#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/isolation.h"

int main(int argc, char** argv) {
  talvo::test::isolate();
  ::umask(022);
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                           "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) {
    ::unsetenv(name);
  }
  // A test that forgets its Sandbox finds no folders, rather than the machine's.
  ::setenv("TALVO_ROOT", "/dev/null", 1);

  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
