// The product databases in a host whose allocations fail: every call answers, and none throws.

#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "tests/productdb/fixture.h"

namespace {

// Counts down to the one allocation that fails. While it is 0, none does.
thread_local int allocationsToFailure = 0;

}  // namespace

#ifndef __SANITIZE_ADDRESS__
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (allocationsToFailure > 0 && --allocationsToFailure == 0) throw std::bad_alloc();
  if (void* block = std::malloc(size)) return block;
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
  std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
#endif

namespace talvo::test {
namespace {

using ProductMemoryTest = Sandbox;

// Runs `call` with the first allocation failing, then the second, and so on, until one run meets
// no failure, and answers what each run answered.
template <typename Call>
std::vector<int> answersWhileFailing(Call call) {
  std::vector<int> answers;
  answers.reserve(10000);
  for (int failing = 1; answers.size() < answers.capacity(); ++failing) {
    allocationsToFailure = failing;
    int answer = -2;
    try {
      answer = call();
    } catch (const std::bad_alloc&) {
      answer = -3;  // Escaped.
    }
    const bool metFailure = std::exchange(allocationsToFailure, 0) == 0;
    answers.push_back(answer);
    if (!metFailure) break;
  }
  return answers;
}

TEST_F(ProductMemoryTest, CallsThatWalkAPathAnswerForWantOfMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer keeps its own operator new.";
#endif
  const std::string folder = at("/store");
  makeFolders(folder);
  TarniDataStore(folder, "test.db", gOvSchemas, false, true, schemaTypePcd, true, kReadWrite);
  const std::string file = folder + "/test.db";
  using testing::AnyOf;
  using testing::Each;

  EXPECT_THAT(answersWhileFailing([&] {
                return TarniDataStore(folder, "test.db", gOvSchemas, false, false, schemaTypePcd,
                                      true, kReadWrite)
                    .status;
              }),
              Each(AnyOf(tarnOK, tarnNoMemory)));
  EXPECT_THAT(answersWhileFailing([&] { return tarniSetDBMod(file); }), Each(AnyOf(0, -1)));
  EXPECT_THAT(answersWhileFailing([&] { return tarniSetDbAccess(folder, "test.db", false); }),
              Each(tarnOK));
  const std::string made = folder + "/made";
  const std::string deeper = made + "/deeper";
  EXPECT_THAT(answersWhileFailing([&] { return tarniCreateDirectory(made); }),
              Each(AnyOf(tarnOK, tarnNoMemory)));
  EXPECT_THAT(answersWhileFailing([&] { return tarniCreatePath(deeper); }),
              Each(AnyOf(tarnOK, tarnNoMemory)));
}

}  // namespace
}  // namespace talvo::test
