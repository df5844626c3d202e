/*
 * Loads the shared library with dlopen and checks that files, System V semaphores, threads and
 * descriptors are the same afterwards as before.
 */
#include <dlfcn.h>

#include "tests/support/sandbox.h"

namespace talvo::test {
namespace {

using LoadingTest = Sandbox;

TEST_F(LoadingTest, LeavesNoFileSemaphoreThreadOrDescriptor) {
  TALVO_SKIP_UNLESS_ISOLATED();
  const auto surroundings = [&] {
    return std::tuple(namesIn(root()), namesIn("/tmp"), namesIn("/dev/shm"),
                      readFile("/proc/sysvipc/sem"), namesIn("/proc/self/task"),
                      namesIn("/proc/self/fd"));
  };
  const auto before = surroundings();
  // RTLD_NOLOAD loads nothing and answers null unless the library is already resident; were it
  // resident, the dlopen below would change nothing and the comparison would prove nothing.
  ASSERT_EQ(::dlopen(TALVO_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD), nullptr);

  void* library = ::dlopen(TALVO_LIBRARY_FILE, RTLD_NOW);
  ASSERT_NE(library, nullptr) << ::dlerror();
  EXPECT_NE(::dlsym(library, "PCDServiceGetShared"), nullptr);
  EXPECT_EQ(surroundings(), before);
  EXPECT_EQ(::dlclose(library), 0);
}

}  // namespace
}  // namespace talvo::test
