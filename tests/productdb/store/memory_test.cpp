// The product databases in a host whose allocations fail: every call answers, and none throws.

#include <new>
#include <utility>
#include <vector>

#include "tests/productdb/fixture.h"
#include "tests/support/failing_allocations.h"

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
